#pragma once
// The id of the calling process, without a system call each time: getpid() enters the
// kernel at every call, and the writers' queue and the store's pool of connections ask at
// every turn and every operation whether a fork() has made them a child's. The id is kept
// once asked and forgotten in every child that fork() makes, before the child runs
// anything else. Any thread.

#include <sys/types.h>

namespace tovik::platform {

pid_t this_process_id() noexcept;

}  // namespace tovik::platform
