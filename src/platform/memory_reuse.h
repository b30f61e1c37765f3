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
// which the program holds while it answers anyway. Called once, first thing in every
// program that serves commands, before it starts a thread.
void keep_freed_memory_for_reuse();

}  // namespace tovik::platform
