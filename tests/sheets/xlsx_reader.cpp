// Reading an .xlsx's first sheet from its XML, through unzip and a few patterns.
#include "sheets/xlsx_reader.h"

#include <cstdio>
#include <regex>
#include <stdexcept>

namespace kav::testing {

std::string unzipped(const std::string& zip, const std::string& member) {
    const std::string command = "unzip -p '" + zip + "' '" + member + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    if (pclose(pipe) != 0) {
        throw std::runtime_error(command + " failed");
    }
    return text;
}

namespace {

// One line: the patterns below look across the elements.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

std::vector<std::string> allMatches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

std::string firstMatch(const std::string& text, const std::regex& pattern) {
    std::smatch match;
    return std::regex_search(text, match, pattern) ? match[1].str() : std::string{};
}

}  // namespace

XlsxReader::XlsxReader(const std::string& path)
    : sheet_(oneLine(unzipped(path, "xl/worksheets/sheet1.xml"))),
      styles_(oneLine(unzipped(path, "xl/styles.xml"))) {
    // A sheet of numbers only has no shared strings.
    std::string shared;
    try {
        shared = oneLine(unzipped(path, "xl/sharedStrings.xml"));
    } catch (const std::runtime_error&) {
    }
    strings_ = allMatches(shared, std::regex("<t(?: [^>]*)?>([^<]*)</t>"));
    const std::string cellXfs = firstMatch(styles_, std::regex("<cellXfs[^>]*>(.*?)</cellXfs>"));
    cellFormats_ = allMatches(cellXfs, std::regex("<xf numFmtId=\"([0-9]+)\""));
}

std::string XlsxReader::cell(const std::string& reference) const {
    return firstMatch(sheet_, std::regex("(<c r=\"" + reference + "\"[^>]*(?:/>|>.*?</c>))"));
}

std::string XlsxReader::type(const std::string& reference) const {
    const std::string element = cell(reference);
    if (element.empty()) {
        return "";
    }
    const std::string type = firstMatch(element, std::regex(" t=\"([a-zA-Z]+)\""));
    return type.empty() ? "n" : type;
}

std::string XlsxReader::value(const std::string& reference) const {
    const std::string element = cell(reference);
    const std::string value = firstMatch(element, std::regex("<v>([^<]*)</v>"));
    if (type(reference) == "s") {
        return strings_.at(std::stoul(value));
    }
    return value;
}

std::string XlsxReader::format(const std::string& reference) const {
    const std::string style = firstMatch(cell(reference), std::regex(" s=\"([0-9]+)\""));
    if (style.empty()) {
        return "General";
    }
    const std::string id = cellFormats_.at(std::stoul(style));
    if (id == "0") {
        return "General";
    }
    return firstMatch(styles_,
                      std::regex("<numFmt numFmtId=\"" + id + "\" formatCode=\"([^\"]*)\""));
}

}  // namespace kav::testing
