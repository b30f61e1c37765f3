#pragma once
// Marks by which the processes that share a folder tell whether one of them still lives.
// A process takes its mark by holding an exclusive flock on the file named by its mark id
// in that folder until it ends. The kernel drops the lock when the process ends, however
// it ends (kill -9 included), so another process that can take the lock knows the marked
// process is gone; a process that ends normally also removes its files.
// docs/locks-and-threads.md lists every lock file and thread of the program.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::platform {

// This process's mark id, "<pid>-<nanoseconds since the epoch>" (digits and one dash),
// fixed at the first call and the same on every later one. It is unique among the
// processes of the machine, also for a program that replaced itself by exec (same pid,
// later time) and for a forked child, which gets an id of its own. Any thread.
std::string this_process_mark_id();

// Holds this process's mark in `folder` (created when missing) until the process ends; a
// later call for the same folder returns at once. The descriptor is close-on-exec, so a
// program this one starts or becomes never holds the mark. Fails with a sentence carrying
// the system's text when the folder or the file cannot be made or locked. Any thread.
Result<> hold_this_process_mark(const std::filesystem::path& folder);

// Removes the files of this process's marks, as a process that ends normally does at exit:
// for a process about to end without its exit handlers (std::_Exit), which would otherwise
// leave them behind for another process to sweep. Its locks go with the process. Allocates
// nothing. Any thread.
void remove_this_process_marks() noexcept;

enum class MarkedProcess { alive, gone };

// Whether the process whose mark id is `id` still lives, as its mark in `folder` tells:
// gone when the file is missing or nobody holds its lock (the file is then removed), and
// when `id` is not a mark id at all; alive when another process holds the lock, and also
// when the lock cannot be tried (an unreadable folder, say), so that a doubt never takes
// a live process for a gone one. This process's own id is alive. Any thread.
MarkedProcess marked_process_state(const std::filesystem::path& folder, std::string_view id);

// Removes the marks in `folder` of every process that is gone, as marked_process_state
// tells them, and the half-made marks of processes killed while making theirs (no lock
// held, no process of their id); a missing folder has none. Answers how many marks of gone
// processes it removed (the half-made ones not counted). Any thread.
std::size_t remove_gone_marks(const std::filesystem::path& folder);

}  // namespace tovik::platform
