// Serves the weight feed on one loopback port, fed by a made-up scale (a weight that settles
// at 12.30 kg, a record logged every 200 ms), and on another port, so another origin, the
// live-weight page of the documentation. Runs until it is ended.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/tool/mode.h"
#include "core/tool/weight_records.h"
#include "feed/feed_service.h"
#include "history/history_writer.h"
#include "page_server.h"

namespace {

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The scale: the weight climbs to 12.30 kg and stays (a trailing zero the page must keep), a
// record every other frame.
void runScale(kav::FeedHub& hub, kav::ToolEventListeners& events) {
    std::uint64_t id = 0;
    for (int frame = 0;; ++frame) {
        const int hundredths = frame < 10 ? 1000 + frame * 23 : 1230;
        const std::string weight = std::to_string(hundredths / 100) + "." +
                                   (hundredths % 100 < 10 ? "0" : "") +
                                   std::to_string(hundredths % 100);
        const double now = secondsNow();
        hub.liveWeight(
            {weight, "0.00", "kg", "01", frame >= 10, false, now, "2026-12-14T09:10:37.000+01:00"});
        if (frame % 2 == 1) {
            ++id;
            events.recordLogged({id,
                                 "2026-12-14T09:10:" + std::to_string(10 + id % 50) + ".000+01:00",
                                 weight,
                                 "0.00",
                                 "kg",
                                 {}});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: live_page_server <feed port> <page port> <page file>\n");
        return 2;
    }
    const int feedPort = std::atoi(argv[1]);
    const int pagePort = std::atoi(argv[2]);
    std::ifstream file(argv[3], std::ios::binary);
    std::stringstream html;
    html << file.rdbuf();
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 1;
    }

    kav::WeightRecordList weights;
    std::atomic<kav::Mode> mode{kav::Mode::show};
    // A history of this run only, in a folder of its own.
    const auto folder =
        std::filesystem::temp_directory_path() / ("kav-live-page-" + std::to_string(feedPort));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    kav::HistoryWriter history(folder / "kav-history.sqlite", [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    });
    kav::FeedService feed(weights, mode, history.place(), feedPort, "127.0.0.1");
    if (const std::string error = feed.start(); !error.empty()) {
        std::fprintf(stderr, "feed: %s\n", error.c_str());
        return 1;
    }
    kav::ToolEventListeners events;
    events.setHistory(&history);
    events.add(feed.hub());
    std::thread(runScale, std::ref(feed.hub()), std::ref(events)).detach();

    kav::testing::servePage(pagePort, html.str(), [](std::string_view target) {
        return target.substr(0, 17) == "/live-weight.html";
    });
}
