// The main thread of a logging tool, without its window: a loop that turns every millisecond
// (so a stall shows as a long gap between turns), hands a record to the listeners at the
// logging interval and looks at the history once a second, as the tool's timer does.
#include "year/year_logging.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/tool/clock.h"
#include "core/tool/mode.h"
#include "core/tool/weight_records.h"
#include "feed/feed_service.h"
#include "history/history_pruner.h"
#include "history/history_writer.h"
#include "publish/mqtt_publisher.h"
#include "year/year_records.h"
#include "year/year_socket.h"

namespace kav::year {

namespace {

constexpr auto tick = std::chrono::milliseconds(1);
// Records handed over before anything is counted: statements prepared, connections opened.
constexpr std::uint64_t warmUp = 20;

// Adds up the numbers after the first colon of the notes that mention pruning: "pruned: 512" adds
// 512. Without a colon, find gives npos, npos + 1 is 0, and the number is read from the note's
// start.
std::uint64_t prunedIn(const std::vector<std::string>& notes) {
    std::uint64_t pruned = 0;
    for (const std::string& note : notes) {
        if (note.find("pruned") != std::string::npos) {
            pruned += std::strtoull(note.c_str() + note.find(':') + 1, nullptr, 10);
        }
    }
    return pruned;
}

}  // namespace

// Builds the tool's parts around one history, hands over records in a timed loop, then drains and
// stops them. Throws when the feed does not start or the publisher has not connected within 10
// seconds.
LoggingFigures logWhileServing(const LoggingSettings& settings) {
    LoggingFigures figures;
    std::atomic<std::uint64_t> writerNotes{0};
    auto writer =
        std::make_unique<HistoryWriter>(settings.file, [&writerNotes](const std::string& line) {
            ++writerNotes;
            std::fprintf(stderr, "history: %s\n", line.c_str());
        });
    // Read before any record is handed over: it is the publisher's start mark, the base of the
    // records' places, and what callers subtract from newestAfter to learn how many ids the run
    // used.
    figures.newestBefore = writer->newest();

    WeightRecordList weights;
    std::atomic<Mode> mode{Mode::show};
    // Port 0 lets the system choose a free port; the stream below asks for it once the feed has
    // started.
    FeedService feed(weights, mode, writer->place(), 0, "127.0.0.1");
    if (const std::string failure = feed.start(); !failure.empty()) {
        throw std::runtime_error("feed: " + failure);
    }
    PublisherOptions options;
    options.history = writer->place();
    options.startMark = figures.newestBefore;
    MqttPublisher publisher({settings.broker, settings.topic,
                             "kav-year-" + std::to_string(::getpid()), "", "", false, ""},
                            options);
    publisher.start();
    const auto connectLimit = Clock::now() + std::chrono::seconds(10);
    while (!publisher.status().connected) {
        if (Clock::now() > connectLimit) {
            throw std::runtime_error("the publisher did not connect to " + settings.broker);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EventDrain stream(feed.port());

    ToolEventListeners listeners;
    listeners.setHistory(writer.get());
    listeners.add(feed.hub());
    listeners.add(publisher);
    const double pruneClock = settings.pruneClock;
    HistoryPruner keeper(writer->place(), defaultKeepDays, [pruneClock] { return pruneClock; });
    // Without a pruning to measure, the upkeep thread does its first round here, before the clock
    // runs, so its work stays out of the figures. The wait gives up after 10 minutes.
    if (!settings.pruneWhileLogging) {
        listeners.add(keeper);
        keeper.start();
        const auto limit = Clock::now() + std::chrono::minutes(10);
        while (keeper.rounds() == 0 && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(settings.intervalMs));
    const std::string dataCsv = settings.file.parent_path().string() + "/data.csv";
    std::vector<double> perEvent;
    std::vector<double> duringPrune;
    perEvent.reserve(settings.events);
    auto nextEvent = Clock::now();
    auto nextCheck = nextEvent + std::chrono::seconds(1);
    auto lastTurn = nextEvent;
    Clock::time_point pruneStart{};
    Clock::time_point pruneEnd{};
    bool pruning = false;
    std::uint64_t handed = 0;
    // Goes on past the asked number while the pruning lasts, so perEvent can hold more than
    // settings.events.
    while (handed < warmUp + settings.events || pruning) {
        const auto turn = Clock::now();
        const double gap = milliseconds(turn - lastTurn);
        lastTurn = turn;
        if (handed > warmUp) {
            figures.longestGapMs = std::max(figures.longestGapMs, gap);
            if (pruning) {
                figures.pruneGapMs = std::max(figures.pruneGapMs, gap);
            }
        }
        // Looked at after the gap is counted: the turn that waited for the pruning's end
        // belongs to it.
        if (pruning && keeper.rounds() > 0) {
            pruneEnd = turn;
            pruning = false;
        }
        if (turn >= nextEvent) {
            const double now = SystemClock().now();
            LoggedRecord record = recordAt(now, figures.newestBefore + handed);
            record.mark = {dataCsv, 1000 + handed * 40, "2026-12-14;09:10:37;01;1234.25;0.00\r\n"};
            // Only the listeners' work is timed; building the record stays outside.
            const auto start = Clock::now();
            listeners.recordLogged(record);
            const double cost = microseconds(Clock::now() - start);
            // handed is still the count before this record, so with a warm-up of 20 the 21st is
            // the first one measured.
            if (handed >= warmUp) {
                perEvent.push_back(cost);
                if (pruning) {
                    duringPrune.push_back(cost);
                }
            }
            ++handed;
            // Added to the due time, not to now, so a stall drops no events: after 170 ms at an
            // interval of 50, the overdue ones follow one a turn, without sleep between them.
            nextEvent += interval;
            if (handed == warmUp && settings.pruneWhileLogging) {
                // The upkeep thread begins as in the tool, pruning what is due at once.
                listeners.add(keeper);
                pruneStart = Clock::now();
                pruning = true;
                keeper.start();
            }
        }
        if (turn >= nextCheck) {
            nextCheck += std::chrono::seconds(1);
            if (writer->check()) {
                listeners.historyWritten();
            }
        }
        // A due time already past returns at once.
        std::this_thread::sleep_until(std::min(turn + tick, nextEvent));
    }
    figures.perEvent = spreadOf(std::move(perEvent));
    figures.duringPrune = spreadOf(std::move(duringPrune));
    // Both times stay at their default without a measured pruning, which gives 0. The end is seen
    // by the loop's turn, so it can lie a little after the real one.
    figures.pruneSeconds = milliseconds(pruneEnd - pruneStart) / 1000.0;
    figures.pruned = prunedIn(keeper.takeNotes());
    figures.newestAfter = writer->newest();
    figures.writerNotes = writerNotes;

    // What was handed over reaches the broker and the stream before they go.
    const auto drainLimit = Clock::now() + std::chrono::seconds(30);
    // Waits for both: nothing left waiting at the publisher and at least settings.events records
    // on the stream. After 30 seconds it goes on with what came.
    while ((publisher.status().waiting > 0 || stream.records() < settings.events) &&
           Clock::now() < drainLimit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    figures.streamed = stream.records();
    // The listeners are taken out before they are stopped, so no event can be handed to a stopped
    // one.
    listeners.remove(keeper);
    listeners.remove(publisher);
    listeners.remove(feed.hub());
    keeper.stop();
    publisher.stop();
    feed.stop();
    return figures;
}

}  // namespace kav::year
