// Where the feed is asked, worked out from the history's own ends before the tool opens it.
#include "year/year_targets.h"

#include <fstream>

#include "year/year_file.h"
#include "year/year_records.h"

namespace kav::year {

namespace {

// A time as a query value: the offset's "+" written as "%2B", which a client must.
std::string queryTime(double at) {
    std::string text;
    for (const char c : isoAt(at)) {
        text += c == '+' ? std::string("%2B") : std::string(1, c);
    }
    return text;
}

}  // namespace

std::string feedTargets(const std::filesystem::path& file) {
    const FileEnds ends = endsOf(file);
    const double middleAt = (ends.oldestAt + ends.newestAt) / 2;
    const std::uint64_t middleId = idAt(file, middleAt);
    const auto page = [](std::uint64_t since) {
        return "/api/records?since=" + std::to_string(since) + "&limit=1000";
    };
    const auto range = [](double from, double to) {
        return "/api/records?from=" + queryTime(from) + "&to=" + queryTime(to) + "&limit=1000";
    };
    std::string text;
    text += "oldest " + page(ends.oldestId - 1) + "\n";
    text += "middle " + page(middleId) + "\n";
    text += "newest " + page(ends.newestId > 1000 ? ends.newestId - 1000 : 0) + "\n";
    text += "hour " + range(middleAt, middleAt + 3600) + "\n";
    text += "day " + range(middleAt, middleAt + 86400) + "\n";
    text += "resume " +
            std::to_string(ends.newestId > resumeBack ? ends.newestId - resumeBack : 0) + "\n";
    return text;
}

std::vector<std::pair<std::string, std::string>> readTargets(const std::filesystem::path& file) {
    std::vector<std::pair<std::string, std::string>> targets;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        if (space != std::string::npos) {
            targets.emplace_back(line.substr(0, space), line.substr(space + 1));
        }
    }
    return targets;
}

}  // namespace kav::year
