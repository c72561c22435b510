// kav-history-year: the driver of bench/history-year, a year of history against the tool's
// own history, feed and publisher. One command a call, so the script can put the real tool's
// runs between them (nothing here holds the file open meanwhile):
//
//   format <scratch file>                      the storage format's stamp (cache key)
//   generate <file> <entries> <days> [<end>]   a new history, `days` ending at `end` (now);
//                                              with 0 entries an empty one
//   targets <file>                             the feed's requests for this history
//   plans <file>                               the query plans of the history's reads
//   disk <file>                                size, pages, free pages and entries
//   exercise <file> <reference file> <broker uri> <events> <interval ms> <catch-up records>
//            <catch-up rounds>
//                                              the main thread while logging (with and
//                                              without a day of pruning), the file's growth
//                                              and the MQTT catch-up; then takes the run's
//                                              additions out again
//   feed <port> <targets> <port> <targets> <requests> <resume events>
//                                              the feed's answers, the two tools taking turns
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "year/year_exercise.h"
#include "year/year_feed_client.h"
#include "year/year_file.h"
#include "year/year_generate.h"
#include "year/year_targets.h"

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: kav-history-year format <scratch> | generate <file> <entries> <days> "
        "[<end>] | targets <file> | plans <file> | disk <file> | exercise <file> "
        "<reference> <broker> <events> <interval ms> <catch-up records> <rounds> | feed <port> "
        "<targets> <port> <targets> <requests> <resume events>\n");
    return 2;
}

std::uint64_t count(const char* text) {
    return std::strtoull(text, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
    }
    const std::string& command = args[0];
    try {
        if (command == "format" && args.size() == 2) {
            std::printf("%s\n", kav::year::formatStamp(args[1]).c_str());
            return 0;
        }
        if (command == "generate" && (args.size() == 4 || args.size() == 5)) {
            kav::year::HistoryShape shape;
            shape.entries = count(argv[3]);
            shape.days = std::strtod(argv[4], nullptr);
            shape.end = args.size() == 5 ? std::strtod(argv[5], nullptr)
                                         : static_cast<double>(std::time(nullptr));
            return kav::year::generate(args[1], shape) ? 0 : 1;
        }
        if (command == "targets" && args.size() == 2) {
            std::fputs(kav::year::feedTargets(args[1]).c_str(), stdout);
            return 0;
        }
        if (command == "plans" && args.size() == 2) {
            std::fputs(kav::year::queryPlans(args[1]).c_str(), stdout);
            return 0;
        }
        if (command == "disk" && args.size() == 2) {
            const auto disk = kav::year::diskOf(args[1]);
            const auto entries = kav::year::countEntries(args[1]);
            std::printf(
                "disk bytes=%llu wal=%llu page=%llu pages=%llu free=%llu entries=%llu "
                "per_entry=%.1f\n",
                static_cast<unsigned long long>(disk.fileBytes),
                static_cast<unsigned long long>(disk.walBytes),
                static_cast<unsigned long long>(disk.pageSize),
                static_cast<unsigned long long>(disk.pages),
                static_cast<unsigned long long>(disk.freePages),
                static_cast<unsigned long long>(entries),
                static_cast<double>(disk.fileBytes + disk.walBytes) /
                    static_cast<double>(entries == 0 ? 1 : entries));
            return 0;
        }
        if (command == "exercise" && args.size() == 8) {
            kav::year::ExerciseSettings settings;
            settings.file = args[1];
            settings.reference = args[2];
            settings.broker = args[3];
            settings.events = count(argv[5]);
            settings.intervalMs = std::strtod(argv[6], nullptr);
            settings.catchUpRecords = count(argv[7]);
            settings.catchUpRounds = count(argv[8]);
            return kav::year::exercise(settings) ? 0 : 1;
        }
        if (command == "feed" && args.size() == 7) {
            const bool answered = kav::year::feedFigures(static_cast<int>(count(argv[2])), args[2],
                                                         static_cast<int>(count(argv[4])), args[4],
                                                         count(argv[6]), count(argv[7]));
            return answered ? 0 : 1;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kav-history-year %s: %s\n", command.c_str(), failure.what());
        return 1;
    }
    return usage();
}
