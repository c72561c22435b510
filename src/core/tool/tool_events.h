// The news the tool tells the programs around it, the records it carries, and who hears it first.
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

// Where rows written into a CSV file end: its path, the file's size after them and the last
// row's bytes. The history keeps the newest of each file, so a start after a crash finds the
// rows written after the last entry it holds, and tells a file changed behind its back.
struct FileMark {
    std::string file;
    std::uint64_t end = 0;
    std::string lastRow;
};

// A record the datalogger wrote; `id` counts from 1 in this run's logging order (the history
// gives the id that is served).
struct LoggedRecord {
    std::uint64_t id = 0;
    std::string time;  // ISO 8601 with the local offset and milliseconds
    std::string weight;
    std::string tare;
    std::string unit;
    FileMark mark;  // its row in data.csv
};

// A Print row or a Total block, as written into the journal.
struct JournalEntry {
    std::string kind;  // "print" or "total"
    std::vector<Cells> rows;
    FileMark mark;  // its rows in KAV.csv
};

// A read-out (or the rescue of one that ended early) that is in a file now.
struct ReadoutSaved {
    std::string file;
    std::vector<Cells> rows;
    std::size_t trash = 0;
    // The scale's lines that were no record, as received; kept beside the file.
    std::vector<std::string> rejected;
    FileMark mark;  // the whole file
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
    // Entries were committed to the history: what reads from it has news.
    virtual void historyWritten() {}
};

// The durable history as the floors that write files see it. Told on the main thread of each
// row at the moment its file row is written; it returns once the entry is committed, or kept in
// memory while the database will not take it. So a killed tool loses nothing the files hold.
class HistoryLog {
  public:
    virtual ~HistoryLog() = default;
    virtual void recordLogged(const LoggedRecord& record) = 0;
    virtual void journalWritten(const JournalEntry& entry) = 0;
    virtual void readoutSaved(const ReadoutSaved& readout) = 0;
};

// Every listener of the run, called in the order they were added. The history, when there is
// one, is told first: what a listener then reads of it is committed.
class ToolEventListeners final : public ToolEvents {
  public:
    void add(ToolEvents& listener) { listeners_.push_back(&listener); }
    void setHistory(HistoryLog* history) { history_ = history; }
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
        if (history_ != nullptr) {
            history_->recordLogged(record);
        }
        for (ToolEvents* listener : listeners_) {
            listener->recordLogged(record);
        }
        historyWritten();
    }
    void journalWritten(const JournalEntry& entry) override {
        if (history_ != nullptr) {
            history_->journalWritten(entry);
        }
        for (ToolEvents* listener : listeners_) {
            listener->journalWritten(entry);
        }
        historyWritten();
    }
    void readoutSaved(const ReadoutSaved& readout) override {
        if (history_ != nullptr) {
            history_->readoutSaved(readout);
        }
        for (ToolEvents* listener : listeners_) {
            listener->readoutSaved(readout);
        }
        historyWritten();
    }

    void historyWritten() override {
        for (ToolEvents* listener : listeners_) {
            listener->historyWritten();
        }
    }

  private:
    HistoryLog* history_ = nullptr;
    std::vector<ToolEvents*> listeners_;
};

}  // namespace kav
