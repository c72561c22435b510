#include "csv_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/tool/paths.h"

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

// Writes all of `text` and closes; false (with errno kept) when any of it failed.
bool writeAndClose(std::FILE* file, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!(written && flushed)) {
        errno = error;
    }
    return written && flushed && closed;
}

CsvError failure(const std::filesystem::path& path) {
    return CsvError(std::strerror(errno), utf8FromPath(path));
}

}  // namespace

std::string pathIn(const std::string& folder, std::string_view name) {
    return utf8FromPath(fileIn(folder, name));
}

std::string saveRows(const std::string& folder, const std::string& stamp, std::string_view suffix,
                     const std::vector<Row>& rows) {
    const std::string text = csvText(rows);
    for (int attempt = 1;; ++attempt) {
        std::string name = stamp + std::string(suffix);
        if (attempt > 1) {
            name += "-" + std::to_string(attempt);
        }
        const std::filesystem::path path = fileIn(folder, name + ".csv");
        // Created here or not at all, so an earlier file is never overwritten.
        std::FILE* file = createFile(path);
        if (file == nullptr) {
            if (errno == EEXIST && attempt < 1000) {
                continue;
            }
            throw failure(path);
        }
        if (!writeAndClose(file, text)) {
            const CsvError reason = failure(path);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            throw reason;
        }
        return utf8FromPath(path);
    }
}

std::string appendRows(const std::string& folder, std::string_view name,
                       const std::vector<Row>& rows) {
    const std::filesystem::path path = fileIn(folder, name);
    std::error_code error;
    const auto sizeBefore = std::filesystem::file_size(path, error);
    std::FILE* file = openFile(path, "ab");
    if (file == nullptr) {
        throw failure(path);
    }
    if (!writeAndClose(file, csvText(rows))) {
        const CsvError reason = failure(path);
        // Half a row would spoil the file for every reader: take back what was added.
        std::filesystem::resize_file(path, error ? 0 : sizeBefore, error);
        throw reason;
    }
    return utf8FromPath(path);
}

}  // namespace kav
