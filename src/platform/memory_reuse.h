#pragma once
// How the process keeps memory that it freed.

namespace tovik::platform {

// Keeps freed blocks of any size in the heap, and the heap's free top up to 1 GiB, instead
// of handing them back to the system at once; every thread, the blocking pool's that run
// the commands among them, allocates from that one heap. An answer of megabytes (the task
// list of a store with ten thousand tasks) is then written into pages that the previous
// answer already touched: fresh pages from the system cost a fault each, which on a
// virtual machine made up most of such a call, and a fifth of the task list of a million
// tasks, whose answer and records pass 32 MiB, the size beyond which glibc would map each
// block apart and unmap it when freed. The memory kept is what the largest answer needed,
// which the program holds while it answers anyway; give_freed_memory_back hands it back
// once the program is idle. Called once, first thing in every program that serves
// commands, before it starts a thread.
void keep_freed_memory_for_reuse();

// Hands the pages of the heap's free blocks, and its free top, back to the system, so
// that a process idle after a large answer no longer holds what the answer took; the
// next large answer faults its pages in again. Takes the heap's lock while it walks the
// free blocks (about 20 ms for a heap of 300 MB), so call it only when no command
// runs. Any thread.
void give_freed_memory_back();

}  // namespace tovik::platform
