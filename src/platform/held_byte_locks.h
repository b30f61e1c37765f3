#pragma once
// Whether another process holds a byte-range lock on a file, looked at without letting go of
// any of this process's own: a process's open and close of a file would let go of every
// POSIX lock it holds on it (a library's, SQLite's on the store's shared memory), so the
// file is opened only from a thread with a descriptor table of its own that holds nothing
// else, and otherwise the kernel's list of locks (/proc/locks) is read.

#include <cstdint>
#include <filesystem>

namespace tovik::platform {

// Whether a process other than this one holds a POSIX write lock on the byte at `offset` of
// the file at `path` (its links followed), as SQLite looks before it makes shared memory.
// False when the file does not exist or neither look can be made (no memory for it, too),
// so that a look that cannot be made holds nothing up. Any thread; never throws.
bool byte_write_locked_by_another_process(const std::filesystem::path& path, std::uint64_t offset);

}  // namespace tovik::platform
