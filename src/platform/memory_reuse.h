#pragma once
// How the process keeps memory that it freed.

namespace tovik::platform {

// Keeps blocks of up to 32 MiB in the heap when they are freed, and the heap's free top
// up to 64 MiB, instead of handing them back to the system at once. An answer of a few
// megabytes (the task list of a store with ten thousand tasks) is then written into pages
// that the previous answer already touched: fresh pages from the system cost a fault each,
// which on a virtual machine made up most of such a call. Called once, first thing in
// every program that serves commands.
void keep_freed_memory_for_reuse();

}  // namespace tovik::platform
