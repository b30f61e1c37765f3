#pragma once
// The order in which in-order commands run: as their calls came, except that reads which
// follow each other run side by side. A read changes nothing another call could see, so
// reads called one after another may overlap, and each still answers what it would have
// answered in call order, as long as none starts before every write called earlier has
// ended, and no write starts before every call made earlier (read or write) has ended.

#include <functional>

#include "platform/shell/app_handle.h"

namespace tovik::ipc {

// What an in-order command is to the calls around it. A command that is not sure to change
// nothing at all (no row, no file, nothing in memory another call reads) is a write.
enum class CallKind {
    read,
    write,
};

// Runs `task` as work of the application `app` (see run_blocking) once the calls handed
// over before it allow: a read once every write handed over earlier has ended, on a thread
// of the in-order reads beside the other reads; a write once every task handed over
// earlier has ended, on the in-order thread. A task dropped without running (its
// application ended first, or the pool finished) gives way to the next as if it had ended.
// Any thread.
void run_in_call_order(const platform::shell::AppHandle& app, std::move_only_function<void()> task, CallKind kind);

}  // namespace tovik::ipc
