// The history's copy: all pages in one snapshot, the partial file named only when whole.
#include "history/history_backup.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "history/history_database.h"

namespace kav {

namespace {

// Removes the partial copy unless it was given its name; made only for a file this process
// created, so nobody else's goes.
class PartialCopy {
  public:
    explicit PartialCopy(std::filesystem::path file) : file_(std::move(file)) {}
    PartialCopy(const PartialCopy&) = delete;
    PartialCopy& operator=(const PartialCopy&) = delete;
    ~PartialCopy() {
        if (!kept_) {
            removeHistory(file_);
            std::error_code ignored;
            std::filesystem::remove(companionOf(file_, "-journal"), ignored);
        }
    }
    const std::filesystem::path& file() const { return file_; }
    void keep() { kept_ = true; }

  private:
    std::filesystem::path file_;
    bool kept_ = false;
};

void copyPages(SQLite::Database& source, SQLite::Database& target) {
    sqlite3_backup* backup =
        sqlite3_backup_init(target.getHandle(), "main", source.getHandle(), "main");
    if (backup == nullptr) {
        throw std::runtime_error(sqlite3_errmsg(target.getHandle()));
    }
    // All pages in one step: one read transaction, so one snapshot, however long the copy takes.
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errstr(stepped));
    }
    if (finished != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(target.getHandle()));
    }
}

}  // namespace

HistoryCopy backupHistory(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!std::filesystem::exists(from)) {
        throw std::runtime_error("no history " + from.string());
    }
    std::error_code error;
    if (std::filesystem::exists(to, error) || error) {
        throw std::runtime_error(to.string() + " is there already: not replaced");
    }
    // Made here, exclusively: of two copies to one name, one makes it and the other stops; a
    // file left there by anyone is not touched.
    const std::filesystem::path part = to.string() + ".part";
    if (!makeOwnFile(part)) {
        if (errno == EEXIST) {
            throw std::runtime_error(part.string() +
                                     " is there: another copy is being made, or one was cut "
                                     "short; it is left as it is");
        }
        throw std::runtime_error(part.string() + ": " + std::strerror(errno));
    }
    PartialCopy partial(part);
    HistoryCopy copy;
    try {
        {
            const auto source = openHistory(from, false);
            SQLite::Database target(partial.file().string(), SQLite::OPEN_READWRITE);
            copyPages(*source, target);
        }
        // The copy opens as the tool opens a history, and answers.
        const auto opened = openHistory(partial.file(), false);
        copy.history = historyIdOf(*opened);
        copy.newest = newestIdOf(*opened);
    } catch (const SQLite::Exception& failure) {
        throw std::runtime_error(failure.what());
    }
    // A link never replaces a file that came meanwhile; a file system without links renames.
    std::filesystem::create_hard_link(partial.file(), to, error);
    if (error == std::errc::file_exists) {
        throw std::runtime_error(to.string() + " is there already: not replaced");
    }
    if (error) {
        std::filesystem::rename(partial.file(), to, error);
        if (error) {
            throw std::runtime_error(to.string() + ": " + error.message());
        }
        partial.keep();
    }
    return copy;
}

}  // namespace kav
