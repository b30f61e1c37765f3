#pragma once
// A queue of turns shared by every process (and thread) that uses the same folder: each
// caller draws the next number and waits only for the turn numbered just before its own,
// so turns follow one another in the order they were asked for, however often one caller
// asks again. The kernel ends a turn when its process ends, however it ends.
// docs/locks-and-threads.md lists the folders and lock files of the program.
//
// The folder holds `next` (the last number drawn, under a short flock) and one file per
// turn not yet ended, named by its number and locked by its holder for as long as the turn
// lasts. A waiter locks the file of the turn before its own; its holder takes the file's
// name away and lets go, and the waiter removes the file of a holder that ended without
// doing so. A turn that ends renames its file `spare`, which the next draw renames to its
// own number rather than making a file. A draw now and then removes the files of earlier
// turns that nobody holds any more (a holder killed after its waiter had stopped waiting
// for it): at a process's first draw in the folder, after a draw that went on beside a
// turn still held, and every 256th draw. Every lock the queue takes is let go of however
// the work under it ends, and nothing is allocated while `next` is locked.
//
// The queue orders; it does not exclude. A waiter whose patience runs out goes on beside
// the turn it waited for, and a caller that ended while it still waited hands its place on
// at once: whatever the queue guards must keep its own exclusion (a database's lock), and
// gains from the queue only that nobody waits behind a stream of later callers.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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
    QueuedTurn(int fd, std::string file, std::string spare, bool in_order) noexcept
        : m_fd(fd), m_file(std::move(file)), m_spare(std::move(spare)), m_in_order(in_order) {}

    int m_fd = -1;
    std::string m_file;
    std::string m_spare;  // the name its file takes when the turn ends
    bool m_in_order = true;
};

}  // namespace tovik::platform
