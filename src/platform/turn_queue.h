#pragma once
// A queue of turns shared by every process (and thread) that uses the same folder: each
// caller draws the next number and waits only for the turn numbered just before its own,
// so turns follow one another in the order they were asked for, however often one caller
// asks again. The kernel ends a turn when its process ends, however it ends.
// docs/locks-and-threads.md lists the folders and lock files of the program.
//
// The folder holds `next` (the last number drawn, under a short flock) and a ring of 64
// files named 0 to 63: the turn numbered n is held as a lock on file n modulo 64, taken
// under `next`'s lock and kept for as long as the turn lasts, and a waiter waits for the
// lock of the file of the number before its own. No file is made or removed once each has
// been used, so a holder that ended however it ended (killed) leaves nothing behind. Every
// lock the queue takes is let go of however the work under it ends, and nothing is
// allocated while `next` is locked.
//
// The queue orders; it does not exclude. A waiter whose patience runs out goes on beside
// the turn it waited for, and a caller that ended while it still waited hands its place on
// at once: whatever the queue guards must keep its own exclusion (a database's lock), and
// gains from the queue only that nobody waits behind a stream of later callers.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tovik::platform {

class QueuedTurn {
public:
    // Draws a number in the queue of `folder` (made, with its parents, when missing) and
    // waits until the turn before it has ended, or `patience` has passed. Answers nothing
    // when the folder or its files cannot be used (then nothing orders the caller). Any
    // thread; the turn ends when the object is destroyed or end() is called.
    static std::optional<QueuedTurn> wait_for_turn(const std::filesystem::path& folder,
                                                   std::chrono::milliseconds patience);

    QueuedTurn(QueuedTurn&& other) noexcept;
    QueuedTurn& operator=(QueuedTurn&& other) noexcept;
    QueuedTurn(const QueuedTurn&) = delete;
    QueuedTurn& operator=(const QueuedTurn&) = delete;
    ~QueuedTurn();

    // Ends the turn now: the next caller in the queue goes on.
    void end();

    // False when the patience ran out before the turn before this one ended.
    bool came_in_order() const { return m_in_order; }

private:
    QueuedTurn(int fd, bool in_order) noexcept : m_fd(fd), m_in_order(in_order) {}

    int m_fd = -1;
    bool m_in_order = true;
};

}  // namespace tovik::platform
