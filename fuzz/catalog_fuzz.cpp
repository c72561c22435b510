// Fuzz target: the .mo catalog reader on arbitrary bytes.
//
// A catalog file beside the tool can be anything (truncated by a failed copy, another
// program's file), and the tool reads it at start and on every language switch.
//
// Invariants; a broken one aborts (an exception other than CatalogError escapes and ends the
// run as well):
//   - parsing either gives a catalog or throws CatalogError;
//   - lookups in a parsed catalog never fail, whatever the id (empty, with NUL, not ASCII);
//   - the header entry (empty id) is never a translation, so no lookup is answered by it;
//   - a translation holds no NUL: plural entries give their first form only;
//   - the catalog holds no more entries than the file has room for descriptors.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/mo_catalog.h"

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "catalog_fuzz: invariant broken: %s\n", what.c_str());
    std::abort();
}

using namespace std::string_view_literals;

// Ids the tool looks up, and ids that only a hostile file would answer.
// ("\004" is the separator of a context and its id.)
constexpr std::string_view ids[] = {"Connect"sv, "reading"sv, "<please choose>"sv, "wait "sv,
                                    "kg"sv,      "dataset"sv, "menu\004Exit"sv,    "Exit"sv,
                                    ""sv,        "\0"sv,      "\xff\xfe"sv,        "Port closed"sv};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kav::MoCatalog catalog;
    try {
        catalog = kav::MoCatalog::parse(bytes);
    } catch (const kav::CatalogError&) {
        return 0;
    }

    // Every entry needs a descriptor of 8 bytes; the two tables may share them.
    if (catalog.size() > size / 8) {
        broken(std::to_string(catalog.size()) + " entries from " + std::to_string(size) + " bytes");
    }
    for (const std::string_view id : ids) {
        const std::string* translation = catalog.find(id);
        if (translation == nullptr) {
            continue;
        }
        if (id.empty()) {
            broken("the header entry is served as a translation");
        }
        if (translation->find('\0') != std::string::npos) {
            broken("translation of \"" + std::string(id) + "\" holds a NUL");
        }
    }
    // Ids taken from the input itself, so lookups also hit present entries.
    for (std::size_t at = 0; at + 1 < size && at < 256; at += 16) {
        const std::string_view id = bytes.substr(at, bytes[at] % 32);
        const std::string* translation = catalog.find(id);
        if (translation != nullptr && translation->find('\0') != std::string::npos) {
            broken("a translation holds a NUL");
        }
    }
    return 0;
}
