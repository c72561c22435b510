// UTF-8 names as paths and back, and opening files without following links or waiting on FIFOs.
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kav {

// The tool keeps folder and file names as UTF-8 text. Windows reads narrow names in the ANSI
// code page, so every name becomes a path here, and a path becomes text here, never on the way.

// The path a UTF-8 text names.
std::filesystem::path pathFromUtf8(std::string_view text);

// A path as UTF-8 text, as the operator sees it.
std::string utf8FromPath(const std::filesystem::path& path);

// How a system separates a path's names: Windows takes '/' and '\' alike, but shows '\'.
enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle systemPathStyle = PathStyle::windows;
#else
inline constexpr PathStyle systemPathStyle = PathStyle::posix;
#endif

// A folder's text in the one spelling the tool keeps and shows: on Windows every '/' becomes
// '\', since Qt's file dialog gives '/' where the settings, Explorer and a joined file name
// give '\' and a log line would otherwise mix them; elsewhere the text as it is ('\' is a
// letter of a name there).
std::string systemSpelling(std::string_view text, PathStyle style = systemPathStyle);

// The errno of a name that is there but no regular file (a FIFO, a device, a socket): the
// system's own answer to a FIFO opened for writing without a reader.
inline constexpr int notRegularFile = ENXIO;

// Opens a regular file by path in a mode of fopen ("ab", "a+b", "rb", "wb", "r+b"); null with
// errno set when it fails. The files the tool follows are input: a symbolic link (a reparse
// point on Windows) in the name's place is not followed (ELOOP), a directory is refused (EISDIR)
// and so is anything else that is no regular file (notRegularFile), at once, without waiting
// for a FIFO's other end.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

// Creates a new file for writing in binary mode, or fails with EEXIST when the name is taken
// (by a symbolic link too, which is never followed): an existing file is never replaced.
std::FILE* createFile(const std::filesystem::path& path);

}  // namespace kav
