// What making every report durable costs, for bench/durability-cost. Each figure beside the
// tool as it was before (writes on the main thread, nothing synced), both in the same run:
//
//   per record   the main thread's time for a datalogger row (the step, the hand-over to the
//                disk thread, and its report with the history's commit), p50, p99 and the
//                longest, on the disk as it is and with every sync made to take SLOW_SYNC_MS;
//   datalogger   records a second until every one is on the disk and in the history;
//   read-out     a read-out of N records through the engine until its file is reported saved;
//   catch-up     what a broker's catch-up does to the history: pages of 1000 entries read, its
//                mark written (a reader's commit, synced) every 250 ms, beside no marks.
//
//   kav-durability-bench <events> <read-out records> <slow sync ms>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/tool/file_sync.h"
#include "history/history_connection.h"
#include "history/history_writer.h"
#include "session/datalogger.h"
#include "session/receive_engine.h"
#include "session/transactions.h"
#include "support/frames.h"
#include "support/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using kav::testing::Harness;

double millisecondsOf(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

struct Spread {
    double p50 = 0;
    double p99 = 0;
    double longest = 0;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
    };
    return {at(0.50), at(0.99), values.back()};
}

// The way a run writes: on a disk thread or on the main thread, synced or not. The tool before
// wrote on the main thread without syncs; syncing there too would hold the line for each sync.
struct Way {
    const char* name;
    bool threaded;
    bool synced;
};
constexpr Way before{"before (main thread, no syncs)", false, false};
constexpr Way inlineSynced{"synced on the main thread", false, true};
constexpr Way now{"now (disk thread, synced)", true, true};

// A harness with the history as the tool has it, written the chosen way.
struct Run {
    explicit Run(const Way& way) {
        kav::skipSyncs(!way.synced);
        if (way.threaded) {
            h.state.disk.start();
        }
        history = std::make_unique<kav::HistoryWriter>(
            h.scratch.path() / "kav-history.sqlite",
            [](const std::string& line) { std::fprintf(stderr, "history: %s\n", line.c_str()); },
            [this] { return h.clock.now(); }, kav::HistoryWriter::Sources{},
            way.threaded ? &h.state.disk : nullptr);
        h.state.events.setHistory(history.get());
        h.state.settings.set("unit", "kg");
    }
    ~Run() {
        h.state.disk.finish();
        h.state.events.setHistory(nullptr);
        kav::skipSyncs(false);
    }
    Harness h;
    std::unique_ptr<kav::HistoryWriter> history;
};

// Every row the run was asked for reached the history, or the figures mean nothing.
void expectLogged(Run& run, std::size_t events) {
    run.h.state.disk.finish();
    const std::size_t logged = run.h.state.weightdata.size() - 1;
    if (logged != events || run.history->newest() != events) {
        std::fprintf(stderr, "%zu of %zu rows logged, %ju in the history\n", logged, events,
                     static_cast<std::uintmax_t>(run.history->newest()));
        std::exit(1);
    }
}

// The main thread's time per logged row: the step and what the disk thread handed back since.
// Between two rows the main loop waits for the line (`pause`), and the disk thread works.
Spread perRecord(const Way& way, std::size_t events, double slowSeconds,
                 std::chrono::milliseconds pause) {
    Run run(way);
    kav::slowSyncs(slowSeconds);
    run.h.state.settings.setLoginterval(1);
    std::vector<double> spans;
    for (std::size_t i = 0; i < events; ++i) {
        run.h.clock.advance(1.0);
        const auto start = Clock::now();
        kav::dataloggerstep(run.h.room(), std::to_string(1000 + i % 9000), "0");
        run.h.state.disk.deliver();
        spans.push_back(millisecondsOf(Clock::now() - start));
        std::this_thread::sleep_for(pause);
    }
    expectLogged(run, events);
    kav::slowSyncs(0);
    return spreadOf(spans);
}

// Records a second from the first row to the last one on the disk and in the history.
double dataloggerRate(const Way& way, std::size_t events) {
    Run run(way);
    run.h.state.settings.setLoginterval(1);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < events; ++i) {
        run.h.clock.advance(1.0);
        kav::dataloggerstep(run.h.room(), std::to_string(1000 + i % 9000), "0");
        run.h.state.disk.deliver();
        // Far below the tool's limit of rows that wait for the disk.
        if (run.h.state.disk.waiting() >= 50) {
            run.h.state.disk.finish();
        }
    }
    expectLogged(run, events);
    return static_cast<double>(events) / (millisecondsOf(Clock::now() - start) / 1000);
}

// Seconds from the scale's "OK" to the read-out's file reported saved, through the engine.
double readoutSeconds(const Way& way, std::size_t records) {
    Run run(way);
    run.h.connect();
    run.h.window.inputs[kav::Element::folder] = run.h.scratch.path().string();
    std::string answer = kav::testing::onLine("OK");
    for (std::size_t i = 1; i < records; ++i) {
        answer += kav::testing::onLine(kav::testing::storedRecord());
    }
    answer += kav::testing::onLine(kav::testing::storedRecord() + "OK") +
              kav::testing::onLine(kav::testing::liveFrame());
    kav::WindowEvent pressed;
    pressed.input = kav::Element::read;
    pressed.values = run.h.window.inputs;
    kav::readdata_pressed(run.h.room(), pressed);
    run.h.port.feed(answer);
    const auto start = Clock::now();
    run.h.drain();
    run.h.state.disk.finish();
    const double seconds = millisecondsOf(Clock::now() - start) / 1000;
    if (!run.h.state.unsavedrows.empty()) {
        std::fprintf(stderr, "read-out not saved\n");
        std::exit(1);
    }
    return seconds;
}

// Entries a second that a catch-up reads, with its mark written (a reader's commit, synced) at
// most every 250 ms as the publisher does, or not at all.
double catchUpRate(bool marks, std::size_t entries) {
    Run run(now);
    std::vector<kav::HistoryEntry> all;
    for (std::size_t i = 0; i < entries; ++i) {
        all.push_back(kav::entryOf(
            kav::LoggedRecord{0, "2026-12-14T09:10:37.120+01:00", std::to_string(i), "0", "kg", {}},
            run.h.clock.now()));
    }
    run.history->append(std::move(all));
    run.h.state.disk.finish();
    kav::HistoryConnection reader(run.history->place());
    const auto start = Clock::now();
    auto marked = start;
    std::uint64_t since = 0;
    std::size_t read = 0;
    while (true) {
        const auto page = reader.after(since, 1000);
        if (!page || page->entries.empty()) {
            break;
        }
        read += page->entries.size();
        since = page->entries.back().id;
        if (marks && Clock::now() - marked >= std::chrono::milliseconds(250)) {
            reader.setMark("bench", since);
            marked = Clock::now();
        }
    }
    if (marks) {
        reader.setMark("bench", since);
    }
    return static_cast<double>(read) / (millisecondsOf(Clock::now() - start) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: kav-durability-bench <events> <read-out records> <slow sync ms>\n");
        return 2;
    }
    const std::size_t events = std::strtoull(argv[1], nullptr, 10);
    const std::size_t records = std::strtoull(argv[2], nullptr, 10);
    const double slow = std::strtod(argv[3], nullptr) / 1000;

    // Each figure's two ways take turns, so a busy moment of the machine hits both.
    using std::chrono::milliseconds;
    const Spread oldRecord = perRecord(before, events, 0, milliseconds(1));
    const Spread newRecord = perRecord(now, events, 0, milliseconds(1));
    std::printf("per record, %s: p50 %.3f ms p99 %.3f ms longest %.3f ms\n", before.name,
                oldRecord.p50, oldRecord.p99, oldRecord.longest);
    std::printf("per record, %s: p50 %.3f ms p99 %.3f ms longest %.3f ms; p99 ratio %.2f\n",
                now.name, newRecord.p50, newRecord.p99, newRecord.longest,
                newRecord.p99 / oldRecord.p99);
    // The datalogger's fastest interval is a second; a quarter of it lets a slow disk keep up.
    const std::size_t slowEvents = std::min<std::size_t>(events, 30);
    const Spread inlineSlow = perRecord(inlineSynced, slowEvents, slow, milliseconds(250));
    const Spread newSlow = perRecord(now, slowEvents, slow, milliseconds(250));
    std::printf(
        "per record with every sync %.0f ms slower: %s longest %.1f ms; %s longest %.3f ms "
        "(p99 %.3f ms)\n",
        slow * 1000, inlineSynced.name, inlineSlow.longest, now.name, newSlow.longest, newSlow.p99);

    const double oldRate = dataloggerRate(before, events);
    const double newRate = dataloggerRate(now, events);
    std::printf(
        "datalogger, %zu records until on the disk: %.0f a second before, %.0f now; "
        "ratio %.2f\n",
        events, oldRate, newRate, newRate / oldRate);

    const double oldReadout = readoutSeconds(before, records);
    const double newReadout = readoutSeconds(now, records);
    std::printf(
        "read-out of %zu records until reported saved: %.3f s before, %.3f s now; "
        "ratio %.3f\n",
        records, oldReadout, newReadout, newReadout / oldReadout);

    const double unmarked = catchUpRate(false, records);
    const double marked = catchUpRate(true, records);
    std::printf(
        "catch-up of %zu entries: %.0f a second without marks, %.0f with synced marks "
        "every 250 ms; ratio %.2f\n",
        records, unmarked, marked, marked / unmarked);
    return 0;
}
