// The weight list's JSON in chunks that never change once full, its strings escaped to ASCII.
#include "weight_records.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kav {

namespace {

void appendEscape(std::string& out, std::uint32_t unit) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit));
    out += buffer;
}

// Decodes one UTF-8 sequence at `pos`; an invalid byte stands for itself (U+FFFD).
std::uint32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    const auto byte = static_cast<unsigned char>(text[pos++]);
    if (byte < 0x80) {
        return byte;
    }
    int extra = 0;
    std::uint32_t cp = 0;
    if ((byte & 0xE0) == 0xC0) {
        extra = 1;
        cp = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
        extra = 2;
        cp = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
        extra = 3;
        cp = byte & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i) {
        if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    // Surrogates and values beyond Unicode are no characters.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0xFFFD;
    }
    return cp;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::uint32_t cp = nextCodePoint(text, pos);
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp < 0x10000)) {
            appendEscape(out, cp);
        } else if (cp >= 0x10000) {
            const std::uint32_t v = cp - 0x10000;
            appendEscape(out, 0xD800 + (v >> 10));
            appendEscape(out, 0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char>(cp);
        }
    }
    out += '"';
}

void appendJsonObject(std::string& out, const WeightRecord& record) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : record) {
        if (!first) {
            out += ", ";
        }
        first = false;
        appendJsonString(out, key);
        out += ": ";
        appendJsonString(out, value);
    }
    out += '}';
}

WeightRecordList::WeightRecordList()
    : fullChunks_(std::make_shared<const Chunks>()), open_(std::make_shared<std::string>()) {
    open_->reserve(chunkSize);
    *open_ = "[";
    appendJsonObject(*open_, {{"status", "please wait"}});
    openData_ = open_->data();
    openSize_ = open_->size();
}

void WeightRecordList::append(const WeightRecord& record) {
    std::string piece = ", ";
    appendJsonObject(piece, record);
    // Only this thread changes the chunks, so it looks at them without the lock and does all
    // its work before taking it: the bytes past what readers may see are its own, and a chunk
    // never grows past the room it was given, so its bytes never move. A full chunk joins a
    // new list of full chunks; the lock then covers two pointers and a count.
    std::shared_ptr<Chunks> grown;
    std::shared_ptr<std::string> fresh;
    if (open_->size() + piece.size() > open_->capacity()) {
        grown = std::make_shared<Chunks>();
        grown->reserve(fullChunks_->size() + 1);
        *grown = *fullChunks_;
        grown->push_back(open_);
        fresh = std::make_shared<std::string>();
        fresh->reserve(std::max(chunkSize, piece.size()));
    }
    std::string& chunk = fresh ? *fresh : *open_;
    chunk += piece;
    std::lock_guard lock(mutex_);
    if (fresh) {
        fullChunks_ = std::move(grown);
        open_ = std::move(fresh);
    }
    openData_ = open_->data();
    openSize_ = open_->size();
    ++size_;
}

std::size_t WeightRecordList::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

std::vector<std::shared_ptr<const std::string>> WeightRecordList::jsonParts() const {
    std::shared_ptr<const Chunks> full;
    std::shared_ptr<const std::string> open;  // keeps the bytes alive while they are copied
    const char* data = nullptr;
    std::size_t size = 0;
    {
        std::lock_guard lock(mutex_);
        full = fullChunks_;
        open = open_;
        data = openData_;
        size = openSize_;
    }
    std::string last;
    last.reserve(size + 1);
    last.append(data, size);
    last += ']';
    std::vector<std::shared_ptr<const std::string>> parts;
    parts.reserve(full->size() + 1);
    parts = *full;
    parts.push_back(std::make_shared<const std::string>(std::move(last)));
    return parts;
}

std::string WeightRecordList::json() const {
    const auto parts = jsonParts();
    std::size_t size = 0;
    for (const auto& part : parts) {
        size += part->size();
    }
    std::string text;
    text.reserve(size);
    for (const auto& part : parts) {
        text += *part;
    }
    return text;
}

}  // namespace kav
