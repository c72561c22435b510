// Where a power cut's damage begins, its tail set aside, the file cut back to its whole rows.
#include "records/damaged_tail.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/tool/clock.h"
#include "core/tool/file_sync.h"
#include "core/tool/paths.h"
#include "records/csv_file.h"
#include "settings/catalog.h"

namespace kav {

namespace {

namespace fs = std::filesystem;

CsvError failure(const fs::path& path) {
    return CsvError(fileErrorCause(errno), utf8FromPath(path));
}

CsvError failure(const std::error_code& error, const fs::path& path) {
    return CsvError(error.message(), utf8FromPath(path));
}

// The file's `count` bytes from `from` on; a file shorter than that changed under the reader.
std::string bytesAt(const fs::path& file, std::uint64_t from, std::uint64_t count) {
    std::FILE* in = openFile(file, "rb");
    if (in == nullptr) {
        throw failure(file);
    }
    errno = 0;
#ifdef _WIN32
    const bool placed = ::_fseeki64(in, static_cast<long long>(from), SEEK_SET) == 0;
#else
    const bool placed = ::fseeko(in, static_cast<off_t>(from), SEEK_SET) == 0;
#endif
    std::string bytes(count, '\0');
    const bool read = placed && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    if (!read && errno == 0) {
        errno = EIO;
    }
    const int error = errno;
    std::fclose(in);
    if (!read) {
        errno = error;
        throw failure(file);
    }
    return bytes;
}

// Where the damage at the file's end begins, looking at `tail`, its bytes from `from` to its end:
// the start of the run of rows at the end that are cut (no line end) or hold a NUL byte, the
// file's size when there is none. Nothing when a row of the run begins before `tail` does.
std::optional<std::uint64_t> damageIn(std::string_view tail, std::uint64_t from) {
    std::size_t end = tail.size();
    while (end > 0) {
        const bool whole = tail[end - 1] == '\n';
        // The line end of the row before: only a cut row, the last, has none of its own.
        const std::size_t own = whole ? end - 1 : end;
        const auto before = own == 0 ? std::string_view::npos : tail.rfind('\n', own - 1);
        if (before == std::string_view::npos && from > 0) {
            return std::nullopt;
        }
        const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
        if (whole && tail.substr(start, end - start).find('\0') == std::string_view::npos) {
            return from + end;
        }
        end = start;
    }
    return from;
}

}  // namespace

std::filesystem::path keepAside(const std::filesystem::path& file, std::string_view bytes,
                                double at) {
    const std::string stamp = formatTime(SystemClock().localTime(at), "%Y-%m-%d-%H-%M-%S");
    constexpr int attempts = 1000;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        fs::path aside = file;
        aside += pathFromUtf8(".damaged-" + stamp +
                              (attempt > 1 ? "-" + std::to_string(attempt) : std::string()));
        // A file set aside earlier is never replaced: it may be the only copy of its bytes.
        if (!createWith(aside, bytes, aside)) {
            continue;
        }
        if (!syncFolder(aside.parent_path())) {
            throw failure(aside);
        }
        return aside;
    }
    fs::path taken = file;
    taken += pathFromUtf8(".damaged-" + stamp);
    errno = EEXIST;
    throw failure(taken);
}

std::optional<MendedTail> mendDamagedTail(const std::filesystem::path& file, double at) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (error == std::errc::no_such_file_or_directory ||
        status.type() == fs::file_type::not_found) {
        return std::nullopt;
    }
    // A link or a FIFO in the file's place is not the tool's file: never read, never cut. It is
    // no damage either; its reader and its writer name it when they refuse it.
    if (!error && status.type() != fs::file_type::regular) {
        return std::nullopt;
    }
    const std::uint64_t size = fs::file_size(file, error);
    if (error == std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    if (error) {
        throw failure(error, file);
    }
    // A sound file is told by its last rows; a damage longer than them by a longer look.
    std::uint64_t window = 64 * 1024;
    std::string tail;
    std::optional<std::uint64_t> damage;
    std::uint64_t from = 0;
    while (!damage) {
        from = size > window ? size - window : 0;
        tail = bytesAt(file, from, size - from);
        damage = damageIn(tail, from);
        window *= 2;
    }
    if (*damage == size) {
        return std::nullopt;
    }
    const std::string_view damaged = std::string_view(tail).substr(*damage - from);
    // The tail is on the disk aside before the file loses it.
    const fs::path aside = keepAside(file, damaged, at);
    fs::resize_file(file, *damage, error);
    if (error) {
        throw failure(error, file);
    }
    if (!syncPath(file)) {
        throw failure(file);
    }
    return MendedTail{*damage, damaged.size(), utf8FromPath(aside)};
}

std::string mendedNote(const std::string& path, const MendedTail& mended) {
    return path + ": " + _("damaged at its end (a power cut?):") + " " +
           std::to_string(mended.setAside) + " " + _("bytes set aside as") + " " + mended.aside;
}

void writeAgain(const std::filesystem::path& file, std::string_view text) {
    fs::path part = file;
    part += pathFromUtf8(partialSuffix);
    // A leftover of this name is an earlier attempt's copy cut short, or a second name of the
    // file a save left: the text is written anew either way.
    std::error_code ignored;
    fs::remove(part, ignored);
    std::FILE* out = createFile(part);
    if (out == nullptr) {
        throw failure(part);
    }
    if (!writeAndClose(out, text)) {
        const CsvError reason = failure(part);
        fs::remove(part, ignored);
        throw reason;
    }
    if (!renameDurably(part, file)) {
        const CsvError reason = failure(file);
        fs::remove(part, ignored);
        throw reason;
    }
}

}  // namespace kav
