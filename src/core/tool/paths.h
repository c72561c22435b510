#pragma once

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

// Opens a file by path in a mode of fopen ("ab", "rb"); null with errno set when it fails.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

// Creates a new file for writing in binary mode, or fails with EEXIST when the name is taken:
// an existing file is never replaced.
std::FILE* createFile(const std::filesystem::path& path);

}  // namespace kav
