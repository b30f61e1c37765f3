#pragma once
// Memory kept aside for the close of a connection and for the end of a run: the close of
// the store's last connection copies the write-ahead log into the store file and removes
// the log and its index. Memory may run out for good just after a command's commit, and the
// command still answers that its work was saved; without memory for that close (wherever it
// comes: as the failed work unwinds, or at the process's end), the commit would be left in
// the log alone, and a copy of the store file would lack it once no Tovik process runs. A
// run the process carries is ended the same way as the process ends (a short write), so that
// it never outlives its process. SQLite's allocations go through the allocator installed
// here, which takes them from the C library as SQLite's own does, and takes those that the
// C library refuses from the reserve only on a thread where a MemoryReserveInUse lives; the
// programs' own `operator new` (reserve_new.cpp) does the same for the program's own
// allocations.

#include <cstddef>

namespace tovik::store {

// Installs the allocator, once per process, before SQLite's first use (the first open);
// later calls do nothing, and so does a call after something else has started SQLite.
// Any thread; never fails.
void install_sqlite_allocator() noexcept;

// While it lives, SQLite's allocations on this thread that the C library refuses are
// served from the reserve (a megabyte, far more than emptying the log of a busy process
// or writing a run's end needs), and so are the program's own where the program links
// reserve_new.cpp. For the process's last work alone (a connection's close, the store use's
// end, the end of the runs it carried). Allocates nothing. Any thread.
class MemoryReserveInUse {
public:
    MemoryReserveInUse() noexcept;
    MemoryReserveInUse(const MemoryReserveInUse&) = delete;
    MemoryReserveInUse& operator=(const MemoryReserveInUse&) = delete;
    ~MemoryReserveInUse();
};

// A block of `size` bytes from the reserve, aligned for any type, when a MemoryReserveInUse
// lives on this thread and the reserve has the room; nullptr otherwise. For an allocator
// that the C library refused. Any thread; allocates nothing.
void* reserve_block_here(std::size_t size) noexcept;

// Gives `data` back to the reserve when it is one of its blocks, and answers whether it
// was; any other pointer is left alone. Any thread; allocates nothing.
bool give_back_reserve_block(void* data) noexcept;

}  // namespace tovik::store
