// Making what was written durable: a file's data and a folder's names onto the disk.
#pragma once

#include <cstdio>
#include <filesystem>

namespace kav {

// Flushes the stream and puts its file's data on the disk (fsync, FlushFileBuffers on
// Windows); false with errno set when the system refused. A refused sync is a failed write: the
// data may be lost at a power cut.
bool syncStream(std::FILE* file);

// The same for a file named by its path; false with errno set.
bool syncPath(const std::filesystem::path& file);

// Puts the folder's names on the disk, so a file created, linked or renamed in it is found
// under its name after a power cut; false with errno set. On Windows the file system keeps
// its names itself (renames there are written through), and this does nothing.
bool syncFolder(const std::filesystem::path& folder);

// Renames `from` to `to` (replacing it) and puts the name on the disk: on Windows written
// through, elsewhere with the folder synced; false with errno set.
bool renameDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the whole file at `from` the name `to`, never replacing a file there, and puts the new
// name on the disk before `from` goes: false with errno EEXIST when the name is taken, or with
// the system's errno (`from` then keeps its name). A hard link does it on Linux (a rename after
// a look where the file system has no links, FAT on a stick); a rename written through on
// Windows.
bool takeNameDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// For the tests of every error path, as a disk that refuses its syncs: the next `count` syncs
// of this process fail with `error`.
void refuseSyncs(int count, int error);
// For the benchmarks: every sync of this process takes `seconds` longer (a slow stick), or none
// is done at all (the figures of a tool that never synced).
void slowSyncs(double seconds);
void skipSyncs(bool skip);

}  // namespace kav
