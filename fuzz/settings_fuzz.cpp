// Fuzz target: the settings loader on arbitrary bytes, up to 256 kB (scripts/fuzz gives it that
// -max_len), so deep nesting and long sections are reached.
//
// Invariants; a broken one aborts:
//   - the result holds every one of the eight default settings;
//   - the extended elements are at most 256 levels deep (what the writer and the comparisons
//     below are given);
//   - "loginterval" is a whole number, as the datalogger reads it;
//   - what the tool saves reads back the same: writeSettings() of the result, parsed again,
//     gives the same settings and extended elements, and no problems. Compared are the texts
//     as XML can carry them (see `carried` below).
#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_file.h"

namespace {

[[noreturn]] void broken(const std::string& what, const QByteArray& document) {
    std::fprintf(stderr, "settings_fuzz: invariant broken: %s\n--- document written ---\n%s\n",
                 what.c_str(), document.constData());
    std::abort();
}

// An element tree in one line, texts quoted, for the report of a broken round trip.
std::string describe(const kav::ExtendedSettings& elements) {
    std::string out;
    for (const auto& element : elements) {
        out += "<" + element.name + ">\"" + element.text + "\"" + describe(element.children) +
               "</" + element.name + ">";
    }
    return out;
}

// A text as it survives being written and read again:
//   - a raw CR in character data reads back as LF (XML end-of-line handling), and the writer
//     puts CR into the file as it is, so CR and CR LF compare as LF;
//   - the reader drops character data that is only whitespace (the indentation between
//     elements), yet keeps whitespace-only text from CDATA or character references, so a text
//     of whitespace alone compares as empty.
std::string carried(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    if (out.find_first_not_of(" \t\n") == std::string::npos) {
        out.clear();
    }
    return out;
}

kav::ExtendedSettings carried(const kav::ExtendedSettings& elements) {
    kav::ExtendedSettings out;
    for (const auto& element : elements) {
        // Text beside child elements is kept as well (corpus/mixed-content-text-lost.xml).
        out.push_back({element.name, carried(element.text), carried(element.children)});
    }
    return out;
}

kav::SettingsRecord carried(const kav::SettingsRecord& settings) {
    kav::SettingsRecord out;
    for (const auto& [name, value] : settings.entries()) {
        out.set(name, carried(value));
    }
    return out;
}

kav::ParsedSettings parse(const QByteArray& bytes, const kav::SettingsRecord& defaults) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return kav::parseSettings(buffer, defaults);
}

// Counted without recursion: a reader that kept too many levels must fail here, not overflow.
std::size_t depthOf(const kav::ExtendedSettings& elements) {
    std::size_t deepest = 0;
    std::vector<std::pair<const kav::ExtendedSettings*, std::size_t>> open{{&elements, 0}};
    while (!open.empty()) {
        const auto [level, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, level->empty() ? depth : depth + 1);
        for (const auto& element : *level) {
            open.emplace_back(&element.children, depth + 1);
        }
    }
    return deepest;
}

bool isWholeNumber(const std::string& value) {
    int number = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    return !value.empty() && ec == std::errc{} && ptr == end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kav::SettingsRecord defaults = kav::defaultSettings("/work/dir");
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const kav::ParsedSettings parsed = parse(input, defaults);

    for (const auto& [name, value] : defaults.entries()) {
        if (!parsed.settings.find(name)) {
            broken("default setting \"" + name + "\" missing", input);
        }
    }
    if (!isWholeNumber(parsed.settings.get("loginterval"))) {
        broken("loginterval \"" + parsed.settings.get("loginterval") + "\" is no whole number",
               input);
    }

    if (depthOf(parsed.extended) > 256) {
        broken("extended elements deeper than 256 levels", input);
    }

    QByteArray written;
    {
        QBuffer out(&written);
        out.open(QIODevice::WriteOnly);
        kav::writeSettings(out, parsed.settings, parsed.extended);
    }
    const kav::ParsedSettings again = parse(written, defaults);
    if (!again.problems.empty()) {
        broken("the saved file reads back with a problem: " + again.problems.front(), written);
    }
    if (!(carried(again.settings) == carried(parsed.settings))) {
        broken("settings differ after saving and reading back", written);
    }
    if (!(carried(again.extended) == carried(parsed.extended))) {
        broken("extended elements differ after saving and reading back:\n  read:    " +
                   describe(parsed.extended) + "\n  re-read: " + describe(again.extended),
               written);
    }
    return 0;
}
