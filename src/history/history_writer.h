#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/tool/tool_events.h"
#include "history/history_database.h"
#include "history/history_entry.h"

namespace kav {

// The history's one writer, on the main thread: each entry is committed where its file row is
// written. A database that cannot be opened or written never stops the tool: the entries wait
// in memory, in order, and are written when it takes them again; a damaged one is set aside
// and a new one begun. `report` gets the operator's lines about it.
class HistoryWriter final : public HistoryLog {
  public:
    using Report = std::function<void(const std::string&)>;
    // Seconds without a failure before the operator is told that the database works again.
    static constexpr double quietAfterFailure = 60;

    HistoryWriter(std::filesystem::path file, Report report, std::function<double()> now = {});
    ~HistoryWriter() override;
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void recordLogged(const LoggedRecord& record) override;
    void journalWritten(const JournalEntry& entry) override;
    void readoutSaved(const ReadoutSaved& readout) override;
    // Entries as they are (an older run's MQTT queue), committed together now, or not kept at
    // all: the caller still has them and tries again later. False when not committed.
    bool append(std::vector<HistoryEntry> entries);

    // Looks at the file (cut, overwritten or gone) and writes what waits in memory; true when
    // entries were committed. Called now and then on the main thread.
    bool check();
    std::size_t pending() const { return pending_.size(); }
    // The newest id given, 0 before the first or without a database.
    std::uint64_t newest();
    std::shared_ptr<const HistoryPlace> place() const { return place_; }

  private:
    void write(std::vector<HistoryEntry> entries);
    bool flush();
    // Runs `work` on the database, opened if need be. A failure closes it; a damaged file is
    // set aside and `work` tried once more on a new one; any other failure is said once. True
    // when `work` ran to its end.
    bool onDatabase(const std::function<void()>& work);
    void open();
    void close();
    void begin(const std::string& why);
    void failed(const SQLite::Exception& failure);
    double now() const;

    std::shared_ptr<HistoryPlace> place_;
    Report report_;
    std::function<double()> now_;
    std::unique_ptr<SQLite::Database> database_;
    std::unique_ptr<SQLite::Statement> insert_;
    std::vector<HistoryEntry> pending_;
    bool failing_ = false;
    double lastFailure_ = 0;
};

}  // namespace kav
