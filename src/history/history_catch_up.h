// Finds the rows the files hold beyond the history's marks (a crash between a row and its entry,
// or entries that waited in memory when the tool ended) and makes entries of them.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

#include "history/history_entry.h"

namespace kav {

// Where the tool writes the files the history follows, as the settings say now.
struct HistorySources {
    std::string folder;            // data.csv, KAV.csv and the read-outs
    std::string workingDirectory;  // read-outs the folder did not take
    std::string unit;              // the unit of data.csv's weights
};

struct CatchUp {
    // To be written, each file's in its order: data.csv, KAV.csv, then read-outs by age.
    std::vector<HistoryEntry> entries;
    // Files followed from their present end on, without entries: new to the history, or
    // changed behind the tool's back (cut, replaced, edited).
    std::vector<FileMark> marks;
    // Lines for the operator's log.
    std::vector<std::string> notes;
};

// Compares the files with the marks kept in `database`: reads the files' tails after their
// marks and the names in the read-out folders, never a whole data.csv. A read-out a crash left
// half written (".csv.part") takes its rescued name here. A data.csv or KAV.csv that a power cut
// left ending in NUL bytes or a cut row is mended first, its marks following the mended file
// (records/damaged_tail.h), and a read-out the history knows that was emptied or cut is written
// again from its entries. `at` is the entries' time and the stamp of what is set aside.
// `atStart` is false for a history opened again while the tool runs: the disk thread may be
// appending then, and a row half written is no damage to mend.
// A file is one file however the folder is spelt (".", relative, absolute, through a link, "C:/"
// beside "C:\"): marks and files are matched by identity, also marks kept under other spellings
// by older versions. Only rows of the tool's own form are taken in, none beyond a few kB; the
// others are named in the notes with their offset and left in the file. A link, a FIFO or a
// device in a followed file's place is read as no file, and named.
CatchUp catchUp(SQLite::Database& database, const HistorySources& sources, double at,
                bool atStart = true);

// The statement `keepMarks` runs, prepared once by its caller.
inline constexpr const char* keepMarkSql =
    "INSERT OR REPLACE INTO files(path, size, last_row) VALUES(?, ?, ?)";

// Keeps the marks of `entries` (the newest per file) and `marks` through `keep` (`keepMarkSql`),
// in the caller's transaction.
void keepMarks(SQLite::Statement& keep, const std::vector<HistoryEntry>& entries,
               const std::vector<FileMark>& marks = {});

}  // namespace kav
