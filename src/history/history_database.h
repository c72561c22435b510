// The history's SQLite file: where it lies, its opening, its id and stamp, its damage set aside.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kav {

inline constexpr std::string_view historyfile = "kav-history.sqlite";

// Where the history lies, shared by its writer and every thread that reads it. The writer
// counts a generation up whenever it begins a new database, so a reader reopens.
struct HistoryPlace {
    // `written`: this process's writer writes it, and readers serve only what it has on the
    // disk; a reader of another process's history serves what that one committed.
    explicit HistoryPlace(std::filesystem::path path, bool written = false)
        : file(std::move(path)), writtenHere(written) {}
    const std::filesystem::path file;
    const bool writtenHere;
    std::atomic<unsigned> generation{0};
    // Set by a reader whose database answered "corrupt" or "not a database", to the generation
    // it read plus one; the writer sets the file aside at its next look when that is still the
    // database it writes (a reader of one already set aside may say so a moment after).
    mutable std::atomic<unsigned> damageSeenIn{0};

    // The writer commits without waiting for the disk and has the database synced on the disk
    // thread; then it says up to which id the database of `generation` is on the disk. Readers
    // serve nothing beyond: an entry a client was given is there after a power cut.
    void setDurable(unsigned generationOnDisk, std::uint64_t upTo) {
        std::lock_guard lock(durableMutex_);
        if (generationOnDisk != durableGeneration_) {
            durableGeneration_ = generationOnDisk;
            durable_ = 0;
        }
        durable_ = std::max(durable_, upTo);
    }
    // The newest id on the disk of the database of `generationRead`; 0 before its first sync.
    std::uint64_t durableIn(unsigned generationRead) const {
        if (!writtenHere) {
            return UINT64_MAX;
        }
        std::lock_guard lock(durableMutex_);
        return generationRead == durableGeneration_ ? durable_ : 0;
    }

  private:
    mutable std::mutex durableMutex_;
    unsigned durableGeneration_ = 0;
    std::uint64_t durable_ = 0;
};

// Which file a path names (device and inode), to tell the open database from one put in its
// place; nothing where the path names no file, or on Windows, where an open file is not
// replaced or deleted under its user.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(const std::filesystem::path& file);

// Opens the history for one thread: WAL; the writer's connection (`create`) with
// synchronous=NORMAL (it has its commits synced on the disk thread) and no busy wait (it is the
// main thread: a lock held elsewhere fails at once), a reader's with FULL (its few commits, the
// publisher's marks and the pruning, are on the disk when they return) and a busy wait. With
// `create`, a missing file is made (0600, its -wal and -shm alike; an existing one is
// tightened), with its tables, a new random history id and its stamp. Throws SQLite::Exception.
std::unique_ptr<SQLite::Database> openHistory(const std::filesystem::path& file, bool create);
// The history id the database was made with.
std::string historyIdOf(SQLite::Database& database);
// The newest id ever given (pruned or not), 0 for none.
std::uint64_t newestIdOf(SQLite::Database& database);
// Whether every entry's time is at least that of the entry before it: true for a history made
// since the writer watches for it, until a clock is set back. A time range is then the ids
// between its first and last entry.
bool timesInOrder(SQLite::Database& database);
// Whether a failure says the file is damaged (to be set aside), not only unusable for now.
bool isDamage(const SQLite::Exception& failure);
// Whether the open database's file no longer starts as a database does, or is shorter than its
// header says: it was cut or overwritten. It is read through SQLite's own handle: a second
// descriptor on the file, once closed, would drop the locks SQLite holds on it, and another
// process closing its connection would then take itself for the last one and delete the -wal
// this process still writes to.
bool looksDamaged(SQLite::Database& database);
// The stamp a history with this id carries in its file's header (the user version): never 0.
std::int32_t stampOf(const std::string& historyId);
// The stamp in the open database's file as it is on the disk now, read through SQLite's own
// handle past its cache and log (see looksDamaged); 0 until the stamp reached the file, nothing
// where the file cannot be read.
std::optional<std::int32_t> fileStampOf(SQLite::Database& database);
// Makes `file` empty, 0600, only where no file of that name is there (a link in its place
// counts as one, never followed): false (errno EEXIST) where one is, someone else's.
bool makeOwnFile(const std::filesystem::path& file);
// Takes group's and others' rights from a regular file (a history, a companion, a copy): the
// entries are the operator's. Through the path, never a descriptor; nothing on Windows.
void keepPrivate(const std::filesystem::path& file);
// Renames the file and its -wal and -shm to "<file>.bad-<time>"; the new name of the file.
// Without `withCompanions` only the file goes. Throws std::filesystem::filesystem_error.
std::filesystem::path setAside(const std::filesystem::path& file, double now,
                               bool withCompanions = true);
// The -wal and -shm beside the file.
std::filesystem::path companionOf(const std::filesystem::path& file, const char* suffix);
// Removes the file with its -wal and -shm, as far as they are there (a history made for nothing).
void removeHistory(const std::filesystem::path& file);

}  // namespace kav
