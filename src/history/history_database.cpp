// The history's schema and openings, its id and header stamp, and the checks of its file.
#include "history/history_database.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/tool/clock.h"

namespace kav {

namespace {

// The files SQLite keeps beside a database in WAL mode.
constexpr const char* companionSuffixes[] = {"-wal", "-shm"};

// Readers (on threads of their own) wait this long for a lock. The writer is the main thread:
// it waits no longer than a frame's gap, which covers the moments a reader opening the file or
// a pruning batch hold it; a lock held longer fails, and the entries wait in memory.
constexpr int busyWaitMs = 2000;
constexpr int writerBusyWaitMs = 15;

constexpr const char* schema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS entries(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind INTEGER NOT NULL,
    at REAL NOT NULL,
    body TEXT NOT NULL,
    topic TEXT,
    time TEXT,
    weight TEXT,
    tare TEXT,
    unit TEXT);
CREATE INDEX IF NOT EXISTS entries_at ON entries(at);
CREATE TABLE IF NOT EXISTS mqtt_sent(outbox TEXT PRIMARY KEY, up_to INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS files(path TEXT PRIMARY KEY, size INTEGER NOT NULL, last_row BLOB NOT NULL);
)";

constexpr const char* recordColumns = R"(
ALTER TABLE entries ADD COLUMN time TEXT;
ALTER TABLE entries ADD COLUMN weight TEXT;
ALTER TABLE entries ADD COLUMN tare TEXT;
ALTER TABLE entries ADD COLUMN unit TEXT;
)";

// 32 hex digits from the system's random source.
std::string randomHistoryId() {
    std::random_device source;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
        id += part;
    }
    return id;
}

// The open database's file as it is on the disk, read through SQLite's own handle (see
// looksDamaged): whether its size could be asked, the size, and its first 100 bytes, nothing
// where they cannot be read or the file is shorter.
struct RawHeader {
    bool readable = false;
    sqlite3_int64 size = 0;
    std::optional<std::array<unsigned char, 100>> bytes;
};

RawHeader rawHeaderOf(SQLite::Database& database) {
    RawHeader raw;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(database.getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr ||
        file->pMethods->xFileSize(file, &raw.size) != SQLITE_OK) {
        return raw;
    }
    raw.readable = true;
    std::array<unsigned char, 100> header{};
    if (raw.size >= static_cast<sqlite3_int64>(header.size()) &&
        file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0) ==
            SQLITE_OK) {
        raw.bytes = header;
    }
    return raw;
}

}  // namespace

bool makeOwnFile(const std::filesystem::path& file) {
#ifdef _WIN32
    const int made =
        ::_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (made < 0) {
        return false;
    }
    ::_close(made);
#else
    const int made =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) {
        return false;
    }
    ::close(made);
#endif
    return true;
}

void keepPrivate(const std::filesystem::path& file) {
#ifndef _WIN32
    // chmod through the path: a descriptor of this process on the file, once closed, would drop
    // the locks SQLite holds on it.
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::chmod(file.c_str(), status.st_mode & S_IRWXU);
    }
#else
    (void)file;  // a per-user profile folder keeps it from other users
#endif
}

std::int32_t stampOf(const std::string& historyId) {
    std::uint32_t stamp = 0;
    for (std::size_t i = 0; i < 8 && i < historyId.size(); ++i) {
        const char digit = historyId[i];
        const unsigned value = digit >= 'a'   ? static_cast<unsigned>(digit - 'a' + 10)
                               : digit >= 'A' ? static_cast<unsigned>(digit - 'A' + 10)
                                              : static_cast<unsigned>(digit - '0');
        stamp = stamp << 4 | (value & 0xF);
    }
    // Never 0, which a file gets before its stamp reaches it.
    return static_cast<std::int32_t>(stamp == 0 ? 1 : stamp);
}

std::optional<std::int32_t> fileStampOf(SQLite::Database& database) {
    const auto header = rawHeaderOf(database).bytes;
    if (!header || std::string_view(reinterpret_cast<const char*>(header->data()), 16) !=
                       std::string_view("SQLite format 3\0", 16)) {
        return std::nullopt;
    }
    // The user version, at offset 60, big-endian.
    const std::uint32_t stamp = static_cast<std::uint32_t>((*header)[60]) << 24 |
                                static_cast<std::uint32_t>((*header)[61]) << 16 |
                                static_cast<std::uint32_t>((*header)[62]) << 8 | (*header)[63];
    return static_cast<std::int32_t>(stamp);
}

namespace {

// The writer's connection: checkpoints left to the pruner's thread, the schema brought up to
// date, the history's id made once and stamped into the file's header.
void setUpForTheWriter(SQLite::Database& database) {
    // The writer is the main thread: a checkpoint syncs the file, so the pruner's thread
    // does them (and SQLite does one itself when the last connection closes).
    database.exec("PRAGMA wal_autocheckpoint=0");
    SQLite::Transaction setup(database);
    const bool made = database
                          .execAndGet(
                              "SELECT count(*) FROM sqlite_master "
                              "WHERE name = 'entries'")
                          .getInt() == 0;
    database.exec(schema);
    // A new history knows its entries' times grow with their ids until the writer meets a
    // clock set back; of one kept from before, nobody knows.
    if (made) {
        database.exec("INSERT INTO meta(key, value) VALUES('times_in_order', '1')");
    }
    // A history from before records were kept in columns gets them; its older entries keep
    // their text. Adding a column only changes the schema, however long the table.
    if (!database
             .execAndGet("SELECT count(*) FROM pragma_table_info('entries') "
                         "WHERE name = 'unit'")
             .getInt()) {
        database.exec(recordColumns);
    }
    SQLite::Statement id(database, "INSERT OR IGNORE INTO meta(key, value) VALUES('history', ?)");
    id.bind(1, randomHistoryId());
    id.exec();
    // The history id's stamp in the file's first page, where the writer finds it without
    // SQLite's cache or log: another file copied over this one shows another stamp.
    const std::int32_t stamp = stampOf(historyIdOf(database));
    if (database.execAndGet("PRAGMA user_version").getInt() != stamp) {
        database.exec("PRAGMA user_version = " + std::to_string(stamp));
    }
    setup.commit();
}

}  // namespace

std::unique_ptr<SQLite::Database> openHistory(const std::filesystem::path& file, bool create) {
    const int flags = SQLite::OPEN_READWRITE | (create ? SQLite::OPEN_CREATE : 0);
    if (create) {
        // Nobody else reads the history: made 0600 before SQLite opens it (its -wal and -shm get
        // the file's mode), and one made readable by an older run is tightened.
#ifndef _WIN32
        makeOwnFile(file);  // closed at once, a file nobody had open: no lock of SQLite's on it
#endif
        keepPrivate(file);
        keepPrivate(companionOf(file, "-wal"));
        keepPrivate(companionOf(file, "-shm"));
    }
    auto database = std::make_unique<SQLite::Database>(file.string(), flags,
                                                       create ? writerBusyWaitMs : busyWaitMs);
    // WAL survives a killed process with synchronous=NORMAL, and readers never block the writer;
    // a power cut is the writer's to survive (HistoryWriter syncs what it committed).
    {
        SQLite::Statement journal(*database, "PRAGMA journal_mode=WAL");
        if (!journal.executeStep() || journal.getColumn(0).getString() != "wal") {
            throw SQLite::Exception("the database does not take WAL mode", SQLITE_CANTOPEN);
        }
    }
    database->exec(create ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
    // Only the writer's close moves the log into the file: a reader that closes last would
    // otherwise checkpoint into whatever file is at the path now, and delete its -wal.
    if (!create) {
        sqlite3_db_config(database->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    // Files grown a megabyte at a time: an append that extends the file costs the file system
    // a journal commit, which the main thread would otherwise wait for now and then. And a
    // checkpoint (the upkeep thread's) grows the file to its new size before it writes pages,
    // so the header never names more pages than the file holds: a writer looking for a cut
    // file meanwhile would take a sound one for damaged.
    int chunk = 1024 * 1024;
    sqlite3_file_control(database->getHandle(), "main", SQLITE_FCNTL_CHUNK_SIZE, &chunk);
    if (create) {
        setUpForTheWriter(*database);
    }
    return database;
}

std::string historyIdOf(SQLite::Database& database) {
    SQLite::Statement query(database, "SELECT value FROM meta WHERE key = 'history'");
    if (!query.executeStep()) {
        throw SQLite::Exception("the database has no history id", SQLITE_CORRUPT);
    }
    return query.getColumn(0).getString();
}

std::uint64_t newestIdOf(SQLite::Database& database) {
    SQLite::Statement query(database, "SELECT seq FROM sqlite_sequence WHERE name = 'entries'");
    return query.executeStep() ? static_cast<std::uint64_t>(query.getColumn(0).getInt64()) : 0;
}

bool timesInOrder(SQLite::Database& database) {
    SQLite::Statement query(database, "SELECT 1 FROM meta WHERE key = 'times_in_order'");
    return query.executeStep();
}

bool isDamage(const SQLite::Exception& failure) {
    const int code = failure.getErrorCode() & 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

bool looksDamaged(SQLite::Database& database) {
    const RawHeader raw = rawHeaderOf(database);
    if (!raw.bytes) {
        return raw.readable;
    }
    const auto& header = *raw.bytes;
    const sqlite3_int64 size = raw.size;
    if (std::string_view(reinterpret_cast<const char*>(header.data()), 16) !=
        std::string_view("SQLite format 3\0", 16)) {
        return true;
    }
    // The page size (1 stands for 65536) and the page count of the last checkpoint: a file
    // shorter than that was cut. WAL mode keeps newer pages in the -wal, never fewer here.
    const unsigned pageSize = header[16] << 8 | header[17];
    const std::uint64_t pages = static_cast<std::uint64_t>(header[28]) << 24 |
                                static_cast<std::uint64_t>(header[29]) << 16 |
                                static_cast<std::uint64_t>(header[30]) << 8 | header[31];
    return static_cast<std::uint64_t>(size) < (pageSize == 1 ? 65536u : pageSize) * pages;
}

std::optional<FileIdentity> identityOf(const std::filesystem::path& file) {
#ifdef _WIN32
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return std::nullopt;
    }
    return FileIdentity{};
#else
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<unsigned long long>(status.st_dev),
                        static_cast<unsigned long long>(status.st_ino)};
#endif
}

std::filesystem::path companionOf(const std::filesystem::path& file, const char* suffix) {
    std::filesystem::path companion = file;
    companion += suffix;
    return companion;
}

std::filesystem::path setAside(const std::filesystem::path& file, double now, bool withCompanions) {
    const std::tm local = SystemClock().localTime(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path aside = file;
    aside += std::string(".bad-") + stamp;
    std::filesystem::rename(file, aside);
    // Kept from other users, whatever mode the file put in the history's place had.
    keepPrivate(aside);
    for (const char* suffix : companionSuffixes) {
        if (!withCompanions) {
            break;
        }
        const auto companion = companionOf(file, suffix);
        const auto companionAside = companionOf(aside, suffix);
        std::error_code ignored;  // a companion that is not there has nothing to keep
        std::filesystem::rename(companion, companionAside, ignored);
        keepPrivate(companionAside);
    }
    return aside;
}

void removeHistory(const std::filesystem::path& file) {
    std::error_code ignored;  // a file that is not there is removed already
    std::filesystem::remove(file, ignored);
    for (const char* suffix : companionSuffixes) {
        std::filesystem::remove(companionOf(file, suffix), ignored);
    }
}

}  // namespace kav
