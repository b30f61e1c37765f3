#pragma once
// A queue of turns shared by every process (and thread) that uses the same folder: each
// caller draws the next number and waits only for the turn numbered just before its own,
// so turns follow one another in the order they were asked for, however often one caller
// asks again. The kernel ends a turn when its process ends, however it ends.
// docs/locks-and-threads.md lists the folders and lock files of the program.
//
// The folder holds `next` (the last number drawn, under a short flock, and the byte after
// it, the mark of a holder stuck inside its draw) and `turns`: the
// turn numbered n is held as an open-file-description lock on the byte at offset n of
// `turns`, taken under `next`'s lock and kept for as long as the turn lasts, and a waiter
// waits for the byte of the number before its own. No two numbers share a lock, so however
// many callers wait at once each waits for its predecessor alone and no wait can close a
// circle. Nothing is made or removed per turn, so a holder that ended however it ended
// (killed) leaves nothing behind. Every lock the queue takes is let go of however the work
// under it ends, nothing is allocated while `next` is locked, and the queue's files are
// never opened through a link.
//
// Each turn is an open of `turns` of its own (the locks belong to the open file), but an
// open whose turn has ended is kept for a later turn of the same process and folder rather
// than closed, and used again only while the folder's `turns` is still that file (its
// device and inode, looked at without following a link, at every turn, by its one name in
// the folder opened with `next`; a folder removed takes `next`'s name with it, and the queue
// is then opened afresh): a file removed, replaced or put elsewhere is opened afresh, so
// every turn locks the file that the other processes open. A process made by fork() never
// uses the opens of its parent.
//
// The queue orders; it does not exclude. A waiter whose patience runs out goes on beside
// the turn it waited for, and a caller that ended while it still waited hands its place on
// at once: whatever the queue guards must keep its own exclusion (a database's lock), and
// gains from the queue only that nobody waits behind a stream of later callers.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace tovik::platform {

// The files of a queue's folder: the counter `next` and the turns' locks `turns`.
inline constexpr std::array<const char*, 2> turn_queue_files = {"next", "turns"};

class QueuedTurn {
public:
    // Draws a number in the queue of `folder` (made, with its parents, when missing) and
    // waits until the turn before it has ended, or `patience` has passed since the call,
    // the draw's own wait for `next` included. Answers nothing when the folder or its files
    // cannot be used, or the draw could not be made within `patience` (then nothing orders
    // the caller). Once a draw in the folder, of this process or of another, ran out of
    // patience for `next` (its holder stopped inside its draw; the draw marks `next` so), the
    // later draws there of every process that find it held try it only for a moment and go
    // on unordered, until one finds it free again and clears the mark: calls that make
    // several writes, and calls that wait for one another, then wait out the patience once
    // in all, not once a write or once a call. The draws of one folder
    // wait for one another, those of different folders never. Any thread; the turn ends
    // when the object is destroyed or end() is called.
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

    // The queue of one folder in this process, and an open of its `turns` file.
    struct Folder;
    struct TurnsFile {
        int fd = -1;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // False for a file that is not kept for later turns (one that is no regular file).
        bool keep = false;
    };

private:
    QueuedTurn(std::shared_ptr<Folder> folder, TurnsFile file, bool in_order) noexcept;

    std::shared_ptr<Folder> m_folder;
    TurnsFile m_file;
    bool m_in_order = true;
};

}  // namespace tovik::platform
