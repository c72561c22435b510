// Serves the weight feed on one loopback port and, on another port (so another origin), a page
// that fetches the feed with a GET and with a JSON POST, which makes the browser send a
// preflight first. The page writes what it got into its own text for the test to read.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/tool/mode.h"
#include "core/tool/weight_records.h"
#include "feed/feed_service.h"
#include "history/history_database.h"
#include "page_server.h"

namespace {

std::string page(int feedPort) {
    const std::string feed = "http://127.0.0.1:" + std::to_string(feedPort) + "/";
    return R"(<!DOCTYPE html><html><body><pre id="result">pending</pre><script>
const lines = [];
const show = () => { document.getElementById("result").textContent = lines.join("\n"); };
(async () => {
  try {
    const got = await fetch(")" +
           feed + R"(");
    lines.push("GET " + got.status + " " + JSON.stringify(await got.json()));
  } catch (error) { lines.push("GET failed " + error); }
  try {
    const posted = await fetch(")" +
           feed + R"(", {method: "POST",
        headers: {"Content-Type": "application/json"}, body: JSON.stringify({a: 1})});
    lines.push("POST " + posted.status + " " + JSON.stringify(await posted.json()));
  } catch (error) { lines.push("POST failed " + error); }
  lines.push("done");
  show();
})();
</script></body></html>)";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cors_page_server <feed port> <page port>\n");
        return 2;
    }
    const int feedPort = std::atoi(argv[1]);
    const int pagePort = std::atoi(argv[2]);

    kav::WeightRecordList weights;
    weights.append({{"Datetime", "14.12.2026 05:35:29"},
                    {"Weight", "1128.2"},
                    {"Tara", "0.0"},
                    {"Unit", "kg"}});
    std::atomic<kav::Mode> mode{kav::Mode::show};
    // No history: the page reads the weight list and the live weight only.
    kav::FeedService feed(
        weights, mode,
        std::make_shared<kav::HistoryPlace>(std::filesystem::temp_directory_path() /
                                            "kav-cors-no-history.sqlite"),
        feedPort);
    if (const std::string error = feed.start(); !error.empty()) {
        std::fprintf(stderr, "feed: %s\n", error.c_str());
        return 1;
    }

    kav::testing::servePage(pagePort, page(feedPort),
                            [](std::string_view target) { return target == "/"; });
}
