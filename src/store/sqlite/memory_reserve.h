#pragma once
// Memory kept aside for the close of a connection: the close of the store's last
// connection copies the write-ahead log into the store file and removes the log and its
// index. Memory may run out for good just after a command's commit, and the command still
// answers that its work was saved; without memory for that close (wherever it comes: as the
// failed work unwinds, or at the process's end), the commit would be left in the log alone,
// and a copy of the store file would lack it once no Tovik process runs. SQLite's
// allocations go through the allocator installed here, which takes them from the C library
// as SQLite's own does, and takes those that the C library refuses from the reserve only on
// a thread where a MemoryReserveInUse lives.

namespace tovik::store {

// Installs the allocator, once per process, before SQLite's first use (the first open);
// later calls do nothing, and so does a call after something else has started SQLite.
// Any thread; never fails.
void install_sqlite_allocator() noexcept;

// While it lives, SQLite's allocations on this thread that the C library refuses are
// served from the reserve (a megabyte, far more than emptying the log of a busy process
// needs). For closes alone (a connection's, and the store use's end). Allocates nothing.
// Any thread.
class MemoryReserveInUse {
public:
    MemoryReserveInUse() noexcept;
    MemoryReserveInUse(const MemoryReserveInUse&) = delete;
    MemoryReserveInUse& operator=(const MemoryReserveInUse&) = delete;
    ~MemoryReserveInUse();
};

}  // namespace tovik::store
