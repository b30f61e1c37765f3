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
// over before it allow: a read once every write handed over earlier has ended and fewer
// than most_in_order_reads() reads run, on a thread of the in-order reads beside the other
// reads; a write once every task handed over
// earlier has ended, on the in-order thread. A task dropped without running (its
// application ended first, or the pool finished) gives way to the next as if it had ended.
// Any thread.
void run_in_call_order(const platform::shell::AppHandle& app, std::move_only_function<void()> task, CallKind kind);

// For a read called on a thread that waits for its answer anyway and may wait for the
// store (never the main thread): when the calls handed over before it let it start now
// (no write under way or waiting, room beside the reads under way), runs `task` at once on
// the calling thread, counted as
// the reads on the pool are, and answers true; a read called meanwhile runs beside it and
// a write called after it waits for it. Answers true too, dropping the task, when `app`
// has ended. Answers false, leaving `task` untouched, when it must wait its turn: the
// caller then hands it over with run_in_call_order. Any thread but the main thread.
bool run_read_here_if_its_turn(const platform::shell::AppHandle& app, std::move_only_function<void()>& task);

}  // namespace tovik::ipc
