#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav {

// The cells of one CSV row.
using Cells = std::vector<std::string>;

// A live frame as decoded: the weight and tare texts keep the frame's own decimals.
struct LiveWeight {
    std::string weight;
    std::string tare;
    std::string unit;
    std::string scale;  // the scale's channel, two digits
    bool stable = false;
    bool tared = false;
    double seconds = 0;  // when it arrived, since the epoch
    std::string time;    // the same in ISO 8601 with the local offset and milliseconds
};

// A record the datalogger wrote; ids count from 1 in logging order.
struct LoggedRecord {
    std::uint64_t id = 0;
    std::string time;  // ISO 8601 with the local offset and milliseconds
    std::string weight;
    std::string tare;
    std::string unit;
};

// A Print row or a Total block, as written into the journal.
struct JournalEntry {
    std::string kind;  // "print" or "total"
    std::vector<Cells> rows;
};

// A read-out (or the rescue of one that ended early) that is in a file now.
struct ReadoutSaved {
    std::string file;
    std::vector<Cells> rows;
    std::size_t trash = 0;
};

// What the tool tells the programs around it. The main thread calls these; a listener hands
// the news to its own thread and returns at once: it never waits on a client or a network.
class ToolEvents {
  public:
    virtual ~ToolEvents() = default;
    virtual void liveWeight(const LiveWeight&) {}
    // The port closed: no live weight until the next frame.
    virtual void linkClosed() {}
    virtual void recordLogged(const LoggedRecord&) {}
    virtual void journalWritten(const JournalEntry&) {}
    virtual void readoutSaved(const ReadoutSaved&) {}
};

// Every listener of the run, called in the order they were added.
class ToolEventListeners final : public ToolEvents {
  public:
    void add(ToolEvents& listener) { listeners_.push_back(&listener); }
    void remove(ToolEvents& listener) { std::erase(listeners_, &listener); }
    bool empty() const { return listeners_.empty(); }

    void liveWeight(const LiveWeight& weight) override {
        for (ToolEvents* listener : listeners_) {
            listener->liveWeight(weight);
        }
    }
    void linkClosed() override {
        for (ToolEvents* listener : listeners_) {
            listener->linkClosed();
        }
    }
    void recordLogged(const LoggedRecord& record) override {
        for (ToolEvents* listener : listeners_) {
            listener->recordLogged(record);
        }
    }
    void journalWritten(const JournalEntry& entry) override {
        for (ToolEvents* listener : listeners_) {
            listener->journalWritten(entry);
        }
    }
    void readoutSaved(const ReadoutSaved& readout) override {
        for (ToolEvents* listener : listeners_) {
            listener->readoutSaved(readout);
        }
    }

  private:
    std::vector<ToolEvents*> listeners_;
};

}  // namespace kav
