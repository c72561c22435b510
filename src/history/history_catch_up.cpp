// The catch-up file by file: data.csv and KAV.csv after their marks (mended where a power cut
// damaged them), then the read-outs, new ones taken in and damaged ones written again.
#include "history/history_catch_up.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "core/tool/constants.h"
#include "core/tool/paths.h"
#include "format/local_time.h"
#include "history/followed_file.h"
#include "history/own_rows.h"
#include "records/csv_file.h"
#include "records/damaged_tail.h"
#include "settings/catalog.h"

namespace kav {

namespace {

namespace fs = std::filesystem;

// A read-out's name: its stamp, "-rescued" for one that ended early, "-2"... for a taken name.
const std::regex readoutName(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(-rescued)?(-\d+)?\.csv)");

// A read-out's mtime may lag its history entry by the clock's step: a little slack, and the
// marks keep a read-out from being taken twice.
constexpr double readoutSlack = 2.0;

using Marks = std::map<std::string, FileMark>;

Marks marksOf(SQLite::Database& database) {
    Marks marks;
    SQLite::Statement query(database, "SELECT path, size, last_row FROM files");
    while (query.executeStep()) {
        FileMark mark{query.getColumn(0).getString(),
                      static_cast<std::uint64_t>(query.getColumn(1).getInt64()),
                      query.getColumn(2).getString()};
        marks.emplace(mark.file, std::move(mark));
    }
    return marks;
}

// Since when read-outs belong to the history: since it began to follow its files (noted at its
// first catch-up, for a new history and for one kept from before alike), or since its newest
// entry, whichever is later.
double readoutsSince(SQLite::Database& database, double at) {
    double follows = at;
    SQLite::Statement noted(database, "SELECT value FROM meta WHERE key = 'follows'");
    if (noted.executeStep()) {
        follows = std::stod(noted.getColumn(0).getString());
    } else {
        SQLite::Statement note(database, "INSERT INTO meta(key, value) VALUES('follows', ?)");
        note.bind(1, std::to_string(at));
        note.exec();
        return std::numeric_limits<double>::infinity();
    }
    SQLite::Statement newest(database, "SELECT at FROM entries ORDER BY id DESC LIMIT 1");
    const double since =
        newest.executeStep() ? std::max(follows, newest.getColumn(0).getDouble()) : follows;
    return since - readoutSlack;
}

// Opens a followed file; a file that is not a regular one of its own (a link, a FIFO, a device)
// is as one that is not there, and named in the log.
std::optional<FollowedFile> openFollowed(const fs::path& file, CatchUp& found) {
    auto opened = FollowedFile::open(file);
    if (!opened && errno != ENOENT && errno != ENOTDIR) {
        found.notes.push_back(utf8FromPath(file) + ": " +
                              _("not followed, it is no regular file the tool can read:") + " " +
                              std::strerror(errno));
    }
    return opened;
}

// The last bytes of a row, enough for a mark to know the file again: a row too long to keep is
// known by its end.
std::string endOfRow(FollowedFile& file, const TailRow& row) {
    if (!row.tooLong) {
        return row.text;
    }
    constexpr std::uint64_t kept = 256;
    return file.bytesAt(row.end - kept, kept);
}

// One whole row of a file, with where it begins and ends.
struct FileRow {
    Cells cells;
    TailRow row;
};

// The whole rows from byte `from` on, read in bounded pieces; a row a crash cut (no line end yet)
// is left out, one too long to be the tool's has no cells.
std::vector<FileRow> rowsFrom(FollowedFile& file, std::uint64_t from) {
    std::vector<FileRow> rows;
    for (TailRow& tail : tailRows(file, from, file.size())) {
        FileRow row;
        if (!tail.tooLong) {
            std::istringstream in(tail.text);
            auto cells = readRows(in);
            row.cells = cells.empty() ? Cells{} : std::move(cells.front());
        }
        row.row = std::move(tail);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The file's last whole row, for the mark of a file the history follows from its end.
FileMark markAtEnd(FollowedFile& file, const fs::path& path) {
    constexpr std::uint64_t tail = 4096;
    const std::uint64_t size = file.size();
    const std::uint64_t from = size > tail ? size - tail : 0;
    const std::string bytes = file.bytesAt(from, size - from);
    const auto last = bytes.rfind('\n');
    return {utf8FromPath(path), last == std::string::npos ? from : from + last + 1,
            std::string(lastRowIn(bytes))};
}

// Whether the file still holds the mark's last row where the mark says it ends.
bool holds(FollowedFile& file, const FileMark& mark) {
    if (file.size() < mark.end || mark.lastRow.size() > mark.end) {
        return false;
    }
    return file.bytesAt(mark.end - mark.lastRow.size(), mark.lastRow.size()) == mark.lastRow;
}

// Rows of data.csv or KAV.csv that are not the tool's are left in the file and named in the log
// with where they begin, a few of them one by one and the rest counted.
class ForeignRows {
  public:
    ForeignRows(const std::string& path, CatchUp& found) : path_(path), found_(found) {}
    ~ForeignRows() {
        if (count_ > shown) {
            found_.notes.push_back(path_ + ": " + std::to_string(count_ - shown) + " " +
                                   _("more row(s) not of the tool's form left out of the history"));
        }
    }
    ForeignRows(const ForeignRows&) = delete;
    ForeignRows& operator=(const ForeignRows&) = delete;

    std::size_t count() const { return count_; }

    void add(const TailRow& row) {
        if (++count_ <= shown) {
            found_.notes.push_back(
                path_ + ": " + _("a row not of the tool's form left out of the history, at byte") +
                " " + std::to_string(row.start));
        }
    }

  private:
    static constexpr std::size_t shown = 5;
    const std::string& path_;
    CatchUp& found_;
    std::size_t count_ = 0;
};

// The row's date and time as the datalogger gave them, in ISO 8601 with the local offset.
std::string isoOf(const std::string& date, const std::string& time) {
    std::tm local{};
    std::istringstream in(date + " " + time);
    in >> std::get_time(&local, "%Y-%m-%d %H:%M:%S");
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    return isoLocalTime(static_cast<double>(seconds), local);
}

void addRecords(const std::vector<FileRow>& rows, const std::string& unit, double at,
                const std::string& path, std::vector<HistoryEntry>& entries, ForeignRows& foreign) {
    for (const FileRow& row : rows) {
        if (row.row.tooLong || !isLoggedRow(row.cells)) {
            foreign.add(row.row);
            continue;
        }
        LoggedRecord record{0,    isoOf(row.cells[0], row.cells[1]), row.cells[3], row.cells[4],
                            unit, {path, row.row.end, row.row.text}};
        entries.push_back(entryOf(record, at));
    }
}

// Print rows (date, time, scale, weight, tare) and Total blocks (date, time, scale, sum, then
// one row per added weight).
void addJournal(const std::vector<FileRow>& rows, double at, const std::string& path,
                std::vector<HistoryEntry>& entries, ForeignRows& foreign) {
    std::optional<JournalEntry> open;
    const auto close = [&] {
        if (open) {
            entries.push_back(entryOf(*open, at));
            open.reset();
        }
    };
    for (const FileRow& row : rows) {
        const JournalRow kind = row.row.tooLong ? JournalRow::foreign : journalRowOf(row.cells);
        if (kind == JournalRow::print || kind == JournalRow::total) {
            close();
            open = JournalEntry{kind == JournalRow::total ? "total" : "print", {row.cells}, {}};
        } else if (kind == JournalRow::item && open && open->kind == "total") {
            open->rows.push_back(row.cells);
        } else {
            // A Total's block ends at a row that is not its own.
            close();
            foreign.add(row.row);
            continue;
        }
        open->mark = {path, row.row.end, row.row.text};
    }
    close();
}

std::vector<std::string> rejectedBeside(const fs::path& csv, CatchUp& found) {
    fs::path beside = csv;
    beside.replace_extension();
    beside += "-rejected.txt";
    std::vector<std::string> lines;
    auto file = openFollowed(beside, found);
    if (!file) {
        return lines;
    }
    // A line beyond the bound counts, cut to it; the last line may lack its line end.
    std::vector<TailRow> rows = tailRows(*file, 0, file->size());
    const std::uint64_t ended = rows.empty() ? 0 : rows.back().end;
    if (ended < file->size()) {
        rows.push_back({ended, file->size(), {}, true});
    }
    for (const TailRow& row : rows) {
        std::string line =
            row.tooLong ? file->bytesAt(row.start, std::min<std::uint64_t>(followedRowLimit,
                                                                           row.end - row.start))
                        : row.text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The read-out's rows, or nothing when one of them is too long to be a record of the scale's:
// such a file is no read-out of the tool's and is named in the log, not taken in.
std::optional<std::vector<Row>> readoutRows(FollowedFile& file, const std::string& path,
                                            CatchUp& found) {
    std::vector<Row> rows;
    for (const TailRow& row : tailRows(file, 0, file.size())) {
        if (row.tooLong) {
            found.notes.push_back(
                path + ": " + _("a row not of the tool's form left out of the history, at byte") +
                " " + std::to_string(row.start));
            return std::nullopt;
        }
        std::istringstream in(row.text);
        for (Row& cells : readRows(in)) {
            rows.push_back(std::move(cells));
        }
    }
    return rows;
}

void addReadout(const FileMark& mark, double at, CatchUp& found) {
    const fs::path file = pathFromUtf8(mark.file);
    auto opened = openFollowed(file, found);
    if (!opened) {
        return;
    }
    auto rows = readoutRows(*opened, mark.file, found);
    if (!rows) {
        // Followed from its end, so it is named once.
        found.marks.push_back(mark);
        return;
    }
    ReadoutSaved readout;
    readout.file = mark.file;
    readout.rows = std::move(*rows);
    readout.rejected = rejectedBeside(file, found);
    readout.trash = readout.rejected.size();
    readout.mark = mark;
    for (HistoryEntry& entry : entriesOf(readout, at)) {
        found.entries.push_back(std::move(entry));
    }
}

double modified(const fs::path& file) {
    std::error_code error;
    const auto time = fs::last_write_time(file, error);
    if (error) {
        return 0;
    }
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration<double>(system.time_since_epoch()).count();
}

// What a name in a read-out folder adds: the rescue of a partial read-out a crash left, or a
// read-out the history does not know and that is new enough. Its time and mark, or nothing.
std::optional<std::pair<double, FileMark>> readoutIn(const fs::path& item, const std::string& path,
                                                     const Marks& marks,
                                                     std::set<FollowedIdentity>& known,
                                                     double since, CatchUp& found) {
    const std::string name = utf8FromPath(item.filename());
    if (name.ends_with(".csv" + std::string(partialSuffix)) &&
        std::regex_match(name.substr(0, 19) + ".csv", readoutName)) {
        try {
            FileMark rescued = rescuePartial(item);
            if (rescued.file.empty()) {
                return std::nullopt;
            }
            found.notes.push_back(_("read-out cut short by a crash kept as") + " " + rescued.file);
            return std::pair{modified(pathFromUtf8(rescued.file)), std::move(rescued)};
        } catch (const FileError& failure) {
            found.notes.push_back(failure.what());
            return std::nullopt;
        }
    }
    if (!std::regex_match(name, readoutName) || marks.contains(path)) {
        return std::nullopt;
    }
    // The file the history knows under another spelling, or met already in another folder
    // that is the same one.
    const auto identity = followedIdentity(item);
    if (!identity || !known.insert(*identity).second) {
        return std::nullopt;
    }
    const double time = modified(item);
    if (time < since) {
        return std::nullopt;
    }
    auto file = openFollowed(item, found);
    if (!file) {
        return std::nullopt;
    }
    return std::pair{time, markAtEnd(*file, pathFromUtf8(path))};
}

// Read-outs the history does not know, and the rescue of partial ones, oldest first.
void addReadouts(const HistorySources& sources, const Marks& marks,
                 std::set<FollowedIdentity> known, double since, double at, CatchUp& found) {
    std::set<fs::path> folders;
    std::set<FollowedIdentity> folderIdentities;
    std::vector<std::pair<double, FileMark>> readouts;
    for (const std::string& folder : {sources.folder, sources.workingDirectory}) {
        if (folder.empty() || !folders.insert(pathFromUtf8(folder).lexically_normal()).second) {
            continue;
        }
        // "." and the working directory, or a link to the folder and the folder, are one.
        if (const auto identity = followedIdentity(pathFromUtf8(folder), true);
            identity && !folderIdentities.insert(*identity).second) {
            continue;
        }
        std::error_code error;
        for (const auto& item : fs::directory_iterator(pathFromUtf8(folder), error)) {
            const std::string path = pathIn(folder, utf8FromPath(item.path().filename()));
            if (auto readout = readoutIn(item.path(), path, marks, known, since, found)) {
                readouts.push_back(std::move(*readout));
            }
        }
    }
    std::stable_sort(readouts.begin(), readouts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [time, mark] : readouts) {
        addReadout(mark, at, found);
    }
}

// Mends a file appended to that a power cut left damaged at its end, so nothing is appended
// after its NUL bytes or its cut row; whether it was mended. A failure is the operator's to hear.
bool mendTail(const fs::path& file, const std::string& path, double at, CatchUp& found) {
    try {
        if (const auto mended = mendDamagedTail(file, at)) {
            found.notes.push_back(mendedNote(path, *mended));
            return true;
        }
    } catch (const FileError& failure) {
        found.notes.push_back(path + ": " + _("damaged at its end, not mended:") + " " +
                              failure.what());
    }
    return false;
}

// The rows of the read-out saved as `path`, from its newest entries in the history; nothing when
// the history no longer holds all of them (pruned) or holds them in another form.
std::optional<std::vector<Row>> readoutRowsOf(SQLite::Database& database, const std::string& path) {
    // The summary comes right after its rows, in the same transaction: their ids run up to it.
    SQLite::Statement summary(database,
                              "SELECT id, CASE WHEN json_valid(body) "
                              "THEN json_extract(body, '$.records') END FROM entries "
                              "WHERE kind = ? AND CASE WHEN json_valid(body) "
                              "THEN json_extract(body, '$.file') END = ? "
                              "ORDER BY id DESC LIMIT 1");
    summary.bind(1, static_cast<int>(EntryKind::readoutSummary));
    summary.bind(2, path);
    if (!summary.executeStep() || summary.getColumn(1).isNull()) {
        return std::nullopt;
    }
    const std::int64_t id = summary.getColumn(0).getInt64();
    const std::int64_t count = summary.getColumn(1).getInt64();
    SQLite::Statement entries(database,
                              "SELECT kind, CASE WHEN json_valid(body) "
                              "THEN json_type(body, '$.row') END, body FROM entries "
                              "WHERE id >= ? AND id < ? ORDER BY id");
    entries.bind(1, id - count);
    entries.bind(2, id);
    SQLite::Statement cells(database, "SELECT type, value FROM json_each(?, '$.row') ORDER BY key");
    std::vector<Row> rows;
    while (entries.executeStep()) {
        if (entries.getColumn(0).getInt() != static_cast<int>(EntryKind::readoutRow) ||
            entries.getColumn(1).getString() != "array") {
            return std::nullopt;
        }
        const std::string body = entries.getColumn(2).getString();
        cells.bind(1, body);
        Row row;
        while (cells.executeStep()) {
            if (cells.getColumn(0).getString() != "text") {
                return std::nullopt;
            }
            row.push_back(cells.getColumn(1).getString());
        }
        cells.reset();
        rows.push_back(std::move(row));
    }
    if (static_cast<std::int64_t>(rows.size()) != count) {
        return std::nullopt;
    }
    return rows;
}

// Whether `bytes` are what a power cut leaves of `text`: less of it, or NUL bytes where some of
// it was. A file changed by hand is none of these.
bool cutOrNulled(std::string_view bytes, std::string_view text) {
    if (bytes.size() > text.size() || bytes == text) {
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != text[i] && bytes[i] != '\0') {
            return false;
        }
    }
    return true;
}

// A read-out the history knows that a power cut emptied or cut (or whose end it left NUL
// bytes) is written again from the history's entries, byte for byte as it was saved: the damaged
// file is kept aside first when it holds anything. Its mark stays as it is; one that is not
// written again (changed by hand, or its rows pruned) is followed from its end.
void rewriteReadout(SQLite::Database& database, const FileMark& mark, double at, CatchUp& found) {
    const fs::path file = pathFromUtf8(mark.file);
    auto opened = openFollowed(file, found);
    // One gone was deleted, one grown was changed by hand: neither is a power cut's.
    if (!opened || opened->size() > mark.end ||
        (opened->size() == mark.end && holds(*opened, mark))) {
        return;
    }
    const std::string bytes = opened->bytesAt(0, opened->size());
    const auto rows = readoutRowsOf(database, mark.file);
    std::ostringstream written;
    if (rows) {
        writeRows(written, *rows);
    }
    const std::string text = written.str();
    // The history's rows are the file's only when they make the file the mark describes.
    const bool held = rows && text.size() == mark.end && text.ends_with(mark.lastRow);
    if (!held || !cutOrNulled(bytes, text)) {
        if (!held &&
            (bytes.empty() || bytes.back() != '\n' || bytes.find('\0') != std::string::npos)) {
            found.notes.push_back(
                mark.file + ": " +
                _("cut or emptied (a power cut?), but the history no longer holds its rows"));
        }
        // Followed from its end, so it is looked at once, not at every start.
        found.marks.push_back(markAtEnd(*opened, file));
        return;
    }
    opened.reset();
    try {
        std::string aside;
        if (!bytes.empty()) {
            aside = utf8FromPath(keepAside(file, bytes, at));
        }
        writeAgain(file, text);
        std::string note = mark.file + ": " +
                           _("cut or emptied (a power cut?), written again from the history:") +
                           " " + std::to_string(rows->size()) + " " + _("row(s)");
        if (!aside.empty()) {
            note += "; " + _("the damaged file set aside as") + " " + aside;
        }
        found.notes.push_back(std::move(note));
    } catch (const FileError& failure) {
        found.notes.push_back(mark.file + ": " + _("damaged (a power cut?), not written again:") +
                              " " + failure.what());
    }
}

// Takes in the rows of data.csv or KAV.csv beyond the mark, the tool's own only; a mark follows
// the rows that are not, so they are named once.
void addTail(FollowedFile& file, const fs::path& name, const std::string& path,
             const FileMark& mark, const HistorySources& sources, double at, CatchUp& found) {
    const auto rows = rowsFrom(file, mark.end);
    if (rows.empty()) {
        return;
    }
    const std::size_t before = found.entries.size();
    std::size_t refused = 0;
    {
        ForeignRows foreign(path, found);
        if (name.filename() == pathFromUtf8(logfilename)) {
            addRecords(rows, sources.unit, at, path, found.entries, foreign);
        } else {
            addJournal(rows, at, path, found.entries, foreign);
        }
        refused = foreign.count();
    }
    const std::size_t taken = found.entries.size() - before;
    if (taken > 0) {
        found.notes.push_back(std::to_string(rows.size() - refused) + " " +
                              _("row(s) taken into the history from") + " " + path);
    }
    const TailRow& last = rows.back().row;
    if (taken == 0 || found.entries.back().mark.end < last.end) {
        found.marks.push_back({path, last.end, endOfRow(file, last)});
    }
}

// The spellings of data.csv and KAV.csv the history knows and the ones the settings give, one
// for each file: ".", a relative, an absolute folder and a link to it name one file, followed
// under the spelling whose mark still holds and is furthest on (the others' marks are older).
// Spellings that name no file are each their own.
std::vector<std::string> oneSpellingEach(const std::vector<std::string>& spellings,
                                         const Marks& marks) {
    std::map<FollowedIdentity, std::pair<std::string, std::uint64_t>> chosen;
    std::vector<std::pair<std::string, std::optional<FollowedIdentity>>> named;
    for (const std::string& path : spellings) {
        const auto identity = followedIdentity(pathFromUtf8(path));
        named.emplace_back(path, identity);
        if (!identity) {
            continue;
        }
        std::uint64_t reach = 0;
        const auto mark = marks.find(path);
        if (mark != marks.end()) {
            if (auto file = FollowedFile::open(pathFromUtf8(path));
                file && holds(*file, mark->second)) {
                reach = mark->second.end + 1;
            }
        }
        auto [place, fresh] = chosen.try_emplace(*identity, path, reach);
        // A spelling is kept over an earlier one only when its mark is further on; among
        // equals, the last spelling, the one the settings give now.
        if (!fresh && reach >= place->second.second &&
            (reach > place->second.second || !marks.contains(place->second.first))) {
            place->second = {path, reach};
        }
    }
    std::vector<std::string> followed;
    for (const auto& [path, identity] : named) {
        if (!identity || chosen.at(*identity).first == path) {
            followed.push_back(path);
        }
    }
    return followed;
}

// The two files appended to: wherever the history saw them, and where the settings put them
// now; each followed under one of its spellings.
struct AppendedFiles {
    std::set<std::string> spellings;
    std::vector<std::string> followed;
};

AppendedFiles appendedFiles(const Marks& marks, const HistorySources& sources) {
    AppendedFiles files;
    for (const std::string_view name : {logfilename, journalfilename}) {
        std::vector<std::string> spellings;
        for (const auto& [path, mark] : marks) {
            if (utf8FromPath(pathFromUtf8(path).filename()) == name) {
                spellings.push_back(path);
            }
        }
        if (!sources.folder.empty()) {
            const std::string here = pathIn(sources.folder, name);
            if (std::find(spellings.begin(), spellings.end(), here) == spellings.end()) {
                spellings.push_back(here);
            }
        }
        files.spellings.insert(spellings.begin(), spellings.end());
        for (std::string& path : oneSpellingEach(spellings, marks)) {
            files.followed.push_back(std::move(path));
        }
    }
    return files;
}

// One file appended to: the rows written after its mark, or a mark at its end when it is new
// or changed outside the tool.
void catchUpAppended(const std::string& path, const Marks& marks, const HistorySources& sources,
                     double at, bool atStart, CatchUp& found) {
    const fs::path name = pathFromUtf8(path);
    const auto mark = marks.find(path);
    auto file = openFollowed(name, found);
    if (!file) {
        // Not there yet: followed from its first byte, so the rows of a file begun by a
        // run that was killed before its first entry are taken in too. One that is there
        // but no regular file is left alone.
        if (mark == marks.end() && (errno == ENOENT || errno == ENOTDIR)) {
            found.marks.push_back({path, 0, {}});
        }
        return;
    }
    // Before its marks are compared, so they follow the file as it is mended.
    bool mended = false;
    if (atStart) {
        file.reset();
        mended = mendTail(name, path, at, found);
        file = openFollowed(name, found);
        if (!file) {
            return;
        }
    }
    if (mark == marks.end()) {
        found.marks.push_back(markAtEnd(*file, name));
    } else if (!holds(*file, mark->second)) {
        // A mended file lost what the history holds beyond its new end.
        const std::string why =
            mended && mark->second.end > file->size()
                ? _("the history holds rows lost at its end: the history follows its new end")
                : _("changed outside the tool: the history follows it from its end");
        found.notes.push_back(path + ": " + why);
        found.marks.push_back(markAtEnd(*file, name));
    } else if (file->size() > mark->second.end) {
        addTail(*file, name, path, mark->second, sources, at, found);
    }
}

// The read-outs: each one the history knows written again where it was emptied or cut (once
// however often it is spelt), and the new ones taken in.
void catchUpReadouts(SQLite::Database& database, const HistorySources& sources, const Marks& marks,
                     const std::set<std::string>& appendedSpellings, double at, CatchUp& found) {
    std::set<FollowedIdentity> known;
    for (const auto& [path, mark] : marks) {
        if (appendedSpellings.contains(path)) {
            continue;
        }
        const auto identity = followedIdentity(pathFromUtf8(path));
        if (!identity || known.insert(*identity).second) {
            rewriteReadout(database, mark, at, found);
        }
    }
    const std::size_t before = found.entries.size();
    addReadouts(sources, marks, std::move(known), readoutsSince(database, at), at, found);
    if (found.entries.size() > before) {
        found.notes.push_back(_("read-outs taken into the history:") + " " +
                              std::to_string(std::count_if(
                                  found.entries.begin() + static_cast<std::ptrdiff_t>(before),
                                  found.entries.end(), [](const HistoryEntry& entry) {
                                      return entry.kind == EntryKind::readoutSummary;
                                  })));
    }
}

}  // namespace

CatchUp catchUp(SQLite::Database& database, const HistorySources& sources, double at,
                bool atStart) {
    CatchUp found;
    const Marks marks = marksOf(database);
    const AppendedFiles appended = appendedFiles(marks, sources);
    for (const std::string& path : appended.followed) {
        catchUpAppended(path, marks, sources, at, atStart, found);
    }
    catchUpReadouts(database, sources, marks, appended.spellings, at, found);
    return found;
}

void keepMarks(SQLite::Statement& keep, const std::vector<HistoryEntry>& entries,
               const std::vector<FileMark>& marks) {
    std::map<std::string, const FileMark*> newest;
    for (const HistoryEntry& entry : entries) {
        if (!entry.mark.file.empty()) {
            newest[entry.mark.file] = &entry.mark;
        }
    }
    for (const FileMark& mark : marks) {
        newest[mark.file] = &mark;
    }
    for (const auto& [path, mark] : newest) {
        keep.bind(1, path);
        keep.bind(2, static_cast<std::int64_t>(mark->end));
        keep.bind(3, mark->lastRow.data(), static_cast<int>(mark->lastRow.size()));
        keep.exec();
        keep.reset();
    }
}

}  // namespace kav
