// CSV rows read and written, and files appended, saved under a free name or rescued, each synced.
#include "csv_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/tool/file_sync.h"
#include "core/tool/paths.h"
#include "settings/file_error_cause.h"

namespace kav {

Row cellsOf(std::string_view text) {
    Row cells;
    std::size_t start = 0;
    while (true) {
        const auto blank = text.find(' ', start);
        if (blank == std::string_view::npos) {
            cells.emplace_back(text.substr(start));
            return cells;
        }
        cells.emplace_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

void writeRows(std::ostream& out, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        bool first = true;
        for (const auto& cell : row) {
            if (!first) {
                out << ';';
            }
            first = false;
            out << '"';
            for (const char c : cell) {
                if (c == '"') {
                    out << '"';
                }
                out << c;
            }
            out << '"';
        }
        out << "\r\n";
    }
}

std::vector<Row> readRows(std::istream& in) {
    std::vector<Row> rows;
    Row row;
    std::string cell;
    bool quoted = false;
    bool rowStarted = false;
    char c = 0;
    const auto endCell = [&] {
        row.push_back(std::move(cell));
        cell.clear();
    };
    while (in.get(c)) {
        if (quoted) {
            if (c != '"') {
                cell += c;
            } else if (in.peek() == '"') {
                cell += '"';
                in.get(c);
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            rowStarted = true;
        } else if (c == ';') {
            endCell();
            rowStarted = true;
        } else if (c == '\n') {
            endCell();
            rows.push_back(std::move(row));
            row.clear();
            rowStarted = false;
        } else if (c != '\r') {
            cell += c;
            rowStarted = true;
        }
    }
    // The last row of a file cut short by a crash has no line end.
    if (rowStarted) {
        endCell();
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

std::filesystem::path fileIn(const std::string& folder, std::string_view name) {
    return pathFromUtf8(folder) / pathFromUtf8(name);
}

std::string csvText(const std::vector<Row>& rows) {
    std::ostringstream text;
    writeRows(text, rows);
    return text.str();
}

}  // namespace

// Writes all of `text`, puts it on the disk and closes; false (with errno kept) when any of it
// failed.
bool writeAndClose(std::FILE* file, std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = written && syncStream(file);
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!(written && flushed)) {
        errno = error;
    }
    return written && flushed && closed;
}

namespace {

std::string lastRowOf(const std::vector<Row>& rows) {
    return rows.empty() ? std::string() : csvText({rows.back()});
}

CsvError failure(const std::filesystem::path& path) {
    return CsvError(fileErrorCause(errno), utf8FromPath(path));
}

// A new name in the folder of `file` is on the disk, or the write failed.
void syncNameOf(const std::filesystem::path& file) {
    if (!syncFolder(file.parent_path())) {
        throw failure(file);
    }
}

}  // namespace

std::string pathIn(const std::string& folder, std::string_view name) {
    return utf8FromPath(fileIn(folder, name));
}

namespace {

// "<base>.csv" for the first attempt, "<base>-2.csv" and so on after it.
std::filesystem::path numbered(const std::string& folder, const std::string& base, int attempt,
                               std::string_view extension) {
    return fileIn(
        folder, base + (attempt > 1 ? "-" + std::to_string(attempt) : "") + std::string(extension));
}

// Gives the whole file at `from` the first free name of "<base>.csv", "<base>-2.csv", ...; its
// path, on the disk under that name. On a failure `from` keeps its name.
std::filesystem::path nameFreely(const std::filesystem::path& from, const std::string& folder,
                                 const std::string& base) {
    for (int attempt = 1;; ++attempt) {
        const std::filesystem::path path = numbered(folder, base, attempt, ".csv");
        if (takeNameDurably(from, path)) {
            return path;
        }
        if (errno != EEXIST || attempt >= 1000) {
            throw failure(path);
        }
    }
}

}  // namespace

std::string_view lastRowIn(std::string_view text) {
    const auto end = text.rfind('\n');
    if (end == std::string_view::npos) {
        return {};
    }
    const auto before = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    return text.substr(start, end + 1 - start);
}

FileMark saveRows(const std::string& folder, const std::string& stamp, std::string_view suffix,
                  const std::vector<Row>& rows) {
    const std::string text = csvText(rows);
    const std::string base = stamp + std::string(suffix);
    const std::string partialExtension = ".csv" + std::string(partialSuffix);
    // The partial file, created here or not at all: a leftover of a crash is never touched.
    std::filesystem::path partial;
    for (int attempt = 1;; ++attempt) {
        partial = numbered(folder, base, attempt, partialExtension);
        if (createWith(partial, text, fileIn(folder, base + ".csv"))) {
            break;
        }
        if (attempt >= 1000) {
            throw failure(fileIn(folder, base + ".csv"));
        }
    }
    // On a failure the file stays whole under its partial name: the next start rescues it.
    const auto path = nameFreely(partial, folder, base);
    return {utf8FromPath(path), text.size(), lastRowOf(rows)};
}

FileMark rescuePartial(const std::filesystem::path& partial) {
    std::error_code error;
    // A crash between the link to its name and the removal of the partial name: the file is
    // whole under its name already.
    if (std::filesystem::hard_link_count(partial, error) > 1 && !error) {
        std::filesystem::remove(partial, error);
        return {};
    }
    std::string text;
    {
        // A link or a FIFO under a partial name is no file of the tool's: never read or cut.
        std::FILE* in = openFile(partial, "rb");
        if (in == nullptr) {
            throw failure(partial);
        }
        char buffer[64 * 1024];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
            text.append(buffer, got);
        }
        const bool failed = std::ferror(in) != 0;
        std::fclose(in);
        if (failed) {
            errno = EIO;
            throw failure(partial);
        }
    }
    const std::string lastRow(lastRowIn(text));
    if (lastRow.empty()) {
        std::filesystem::remove(partial, error);
        return {};
    }
    text.resize(text.rfind('\n') + 1);
    std::filesystem::resize_file(partial, text.size(), error);
    if (error) {
        errno = error.value();
        throw failure(partial);
    }
    if (!syncPath(partial)) {
        throw failure(partial);
    }
    // The stamp is the name's first part: "YYYY-MM-DD-hh-mm-ss".
    const std::string stamp = utf8FromPath(partial.filename()).substr(0, 19);
    const auto path = nameFreely(partial, utf8FromPath(partial.parent_path()), stamp + "-rescued");
    return {utf8FromPath(path), text.size(), lastRow};
}

std::string saveLinesBeside(const std::string& csvPath, std::string_view suffix,
                            const std::vector<std::string>& lines) {
    std::filesystem::path path = pathFromUtf8(csvPath);
    path.replace_extension();
    path += pathFromUtf8(std::string(suffix) + ".txt");
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    if (!createWith(path, text, path)) {
        throw failure(path);
    }
    syncNameOf(path);
    return utf8FromPath(path);
}

namespace {

// Cuts the open file back to `size`: a failed append takes back what it added, in the file it
// opened, whatever its name meanwhile.
void cutBack(std::FILE* file, std::uint64_t size) {
#ifdef _WIN32
    ::_chsize_s(::_fileno(file), static_cast<long long>(size));
#else
    [[maybe_unused]] const int ignored = ::ftruncate(::fileno(file), static_cast<off_t>(size));
#endif
}

// The file's size, and (when asked) what the row before the tool's needs to end it: nothing, or
// the rest of its CR LF when an editor saved the file without its last line end.
std::uint64_t sizeAndLineEnd(std::FILE* file, std::string* lineEnd) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return 0;
    }
    const long size = std::ftell(file);
    if (lineEnd != nullptr && size > 0 && std::fseek(file, -1, SEEK_END) == 0) {
        const int last = std::fgetc(file);
        *lineEnd = last == '\n' || last == EOF ? "" : last == '\r' ? "\n" : "\r\n";
    }
    // Between a read and a write a stream is placed anew; an append writes at the end anyway.
    std::fseek(file, 0, SEEK_END);
    return static_cast<std::uint64_t>(std::max(size, 0L));
}

}  // namespace

FileMark appendRows(const std::string& folder, std::string_view name,
                    const std::vector<Row>& rows) {
    const std::filesystem::path path = fileIn(folder, name);
    std::error_code error;
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(path, error));
    // Read too: the last byte tells whether the file's last row has its line end. A file the
    // tool may only write to is appended to as it stands.
    std::FILE* file = openFile(path, "a+b");
    const bool readable = file != nullptr;
    if (file == nullptr && errno == EACCES) {
        file = openFile(path, "ab");
    }
    if (file == nullptr) {
        throw failure(path);
    }
    // Unbuffered, so a failed write leaves nothing behind to be written after the cut below.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::string lineEnd;
    const std::uint64_t sizeBefore = sizeAndLineEnd(file, readable ? &lineEnd : nullptr);
    // One write: the line end and the rows reach the file together or not at all.
    const std::string text = lineEnd + csvText(rows);
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && syncStream(file);
    if (!written) {
        const CsvError reason = failure(path);
        // Half a row would spoil the file for every reader: take back what was added.
        cutBack(file, sizeBefore);
        std::fclose(file);
        throw reason;
    }
    const long end = std::ftell(file);
    if (std::fclose(file) != 0) {
        throw failure(path);
    }
    // A file made just now is found under its name after a power cut.
    if (!existed) {
        syncNameOf(path);
    }
    return {utf8FromPath(path), static_cast<std::uint64_t>(std::max(end, 0L)), lastRowOf(rows)};
}

// Creates `path` with `text` on the disk, never over a file there: false (errno EEXIST) when
// the name is taken. A write that fails leaves no file and throws, naming `shownAs`. The new
// name itself is the caller's to sync.
bool createWith(const std::filesystem::path& path, std::string_view text,
                const std::filesystem::path& shownAs) {
    std::FILE* file = createFile(path);
    if (file == nullptr) {
        if (errno == EEXIST) {
            return false;
        }
        throw failure(shownAs);
    }
    if (!writeAndClose(file, text)) {
        const CsvError reason = failure(shownAs);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw reason;
    }
    return true;
}

}  // namespace kav
