// The main thread while the datalogger logs into a long history, with everything that reads
// it running: the feed with an event stream open, the MQTT publisher on a broker, the upkeep
// thread; optionally while a day of entries falls due and is pruned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "year/year_stats.h"

namespace kav::year {

struct LoggingSettings {
    std::filesystem::path file;
    std::string broker;  // tcp://127.0.0.1:port
    std::string topic;   // the publisher's prefix, its outbox in the history
    std::uint64_t events = 1000;
    double intervalMs = 50;
    // The upkeep thread's clock: entries older than 400 days before it are pruned when it
    // starts. Set a day past the oldest entry's 400th day, a day falls due.
    double pruneClock = 0;
    // Whether the upkeep thread starts while records come (its pruning measured), or has done
    // its first round before the first record (the logging of an ordinary hour).
    bool pruneWhileLogging = false;
};

struct LoggingFigures {
    // Each record's hand-over to the listeners (the commit first), in microseconds.
    Spread perEvent;
    // The longest time between two turns of the main thread's 1 ms ticker, in milliseconds.
    double longestGapMs = 0;
    // The same, only while the upkeep thread pruned (from its start to its first round's end).
    Spread duringPrune;
    double pruneGapMs = 0;
    double pruneSeconds = 0;
    std::uint64_t pruned = 0;
    // Records the event stream client got meanwhile (that it kept up).
    std::uint64_t streamed = 0;
    // Lines the writer had for the operator (a database that would not take an entry).
    std::uint64_t writerNotes = 0;
    std::uint64_t newestBefore = 0;
    std::uint64_t newestAfter = 0;
};

LoggingFigures logWhileServing(const LoggingSettings& settings);

}  // namespace kav::year
