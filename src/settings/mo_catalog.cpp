// The .mo form read: the magic number in either byte order, the tables of strings checked.
#include "mo_catalog.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "core/tool/paths.h"

namespace kav {

namespace {

constexpr std::uint32_t magic = 0x950412de;
constexpr std::uint32_t swappedMagic = 0xde120495;

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {
        const std::uint32_t first = word(0, false);
        if (first != magic && first != swappedMagic) {
            throw CatalogError("not a .mo catalog (magic number)");
        }
        bigEndian_ = first == swappedMagic;
    }

    std::uint32_t at(std::size_t offset) const { return word(offset, bigEndian_); }

    // The string of a (length, offset) descriptor in a table.
    std::string_view string(std::uint32_t table, std::uint32_t index) const {
        const std::size_t descriptor = std::size_t{table} + std::size_t{index} * 8;
        const std::uint32_t length = at(descriptor);
        const std::uint32_t offset = at(descriptor + 4);
        if (std::size_t{offset} + length > bytes_.size()) {
            throw CatalogError("string " + std::to_string(index) + " lies outside the file");
        }
        return bytes_.substr(offset, length);
    }

  private:
    std::uint32_t word(std::size_t offset, bool bigEndian) const {
        if (offset + 4 > bytes_.size()) {
            throw CatalogError("truncated at byte " + std::to_string(offset));
        }
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(
                bytes_[offset + static_cast<std::size_t>(bigEndian ? i : 3 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

    std::string_view bytes_;
    bool bigEndian_ = false;
};

// The Plural-Forms line of the catalog's header; English's rule when there is none.
PluralRule pluralRuleOf(std::string_view header) {
    constexpr std::string_view name = "Plural-Forms:";
    for (std::size_t start = 0; start < header.size();) {
        const std::size_t end = std::min(header.find('\n', start), header.size());
        const std::string_view line = header.substr(start, end - start);
        if (line.starts_with(name)) {
            return PluralRule::parse(line.substr(name.size()));
        }
        start = end + 1;
    }
    return {};
}

std::vector<std::string> forms(std::string_view text) {
    std::vector<std::string> result;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\0', start);
        result.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return result;
        }
        start = end + 1;
    }
}

}  // namespace

MoCatalog MoCatalog::parse(std::string_view bytes) {
    const Reader reader(bytes);
    const std::uint32_t revision = reader.at(4);
    if ((revision >> 16) > 1) {
        throw CatalogError("unknown .mo revision " + std::to_string(revision));
    }
    const std::uint32_t count = reader.at(8);
    const std::uint32_t originals = reader.at(12);
    const std::uint32_t translations = reader.at(16);
    if (std::uint64_t{count} * 8 > bytes.size()) {
        throw CatalogError("more strings than the file can hold");
    }

    MoCatalog catalog;
    for (std::uint32_t index = 0; index < count; ++index) {
        std::string_view id = reader.string(originals, index);
        const std::string_view text = reader.string(translations, index);
        if (id.empty()) {
            catalog.pluralRule_ = pluralRuleOf(text);
            continue;
        }
        // Plural entries hold their English forms, and their translated forms, separated by
        // NUL: the singular is the key, the first form what a lookup without a count finds.
        const std::size_t plural = id.find('\0');
        id = id.substr(0, plural);
        if (plural != std::string_view::npos) {
            catalog.pluralForms_.emplace(id, forms(text));
        }
        catalog.translations_.emplace(id, text.substr(0, text.find('\0')));
    }
    return catalog;
}

MoCatalog MoCatalog::load(const std::string& path) {
    std::ifstream file(pathFromUtf8(path), std::ios::binary);
    if (!file) {
        throw CatalogError(path + ": cannot be read");
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    try {
        return parse(bytes.str());
    } catch (const CatalogError& error) {
        throw CatalogError(path + ": " + error.what());
    }
}

const std::string* MoCatalog::findPlural(std::string_view singular, unsigned long n) const {
    const auto found = pluralForms_.find(std::string(singular));
    if (found == pluralForms_.end()) {
        return nullptr;
    }
    const unsigned long form = pluralRule_.formFor(n);
    return form < found->second.size() ? &found->second[form] : nullptr;
}

const std::string* MoCatalog::find(std::string_view id) const {
    const auto found = translations_.find(std::string(id));
    return found == translations_.end() ? nullptr : &found->second;
}

}  // namespace kav
