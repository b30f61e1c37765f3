#pragma once
// What the kernel lists of the byte-range locks other processes hold on a file
// (/proc/locks), looked at without opening the file: a process's own open and close of a
// file would let go of every POSIX lock it holds on it (a library's, SQLite's on the
// store's shared memory), so a look from the outside must not open it.

#include <cstdint>
#include <filesystem>

namespace tovik::platform {

// Whether a process other than this one holds a POSIX write lock on exactly the byte at
// `offset` of the file at `path` (its links followed). False when the file does not exist
// or the list cannot be read (no memory for it, too), so that a look that cannot be made
// holds nothing up. Any thread; never throws.
bool byte_write_locked_by_another_process(const std::filesystem::path& path, std::uint64_t offset);

}  // namespace tovik::platform
