#include "store/sqlite/writer_turn.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "store/sqlite/connection.h"

namespace tovik::store {

namespace {

// The threads that hold a turn now. A thread that holds one and begins another write
// transaction (on a second connection, or in work its first one calls) is not queued
// again: it would wait for itself.
std::mutex g_holders_mutex;
std::vector<std::thread::id> g_holders;  // guarded by g_holders_mutex

bool holds_a_turn(std::thread::id thread) {
    std::lock_guard lock(g_holders_mutex);
    return std::ranges::find(g_holders, thread) != g_holders.end();
}

// The queue's folder beside the store file: ".tovik.sqlite.writer-turns" for tovik.sqlite.
std::filesystem::path turn_folder_of(const std::filesystem::path& store_file) {
    return store_file.parent_path() / ("." + store_file.filename().string() + ".writer-turns");
}

}  // namespace

WriterTurn::WriterTurn(WriterTurn&& other) noexcept
    : m_turn(std::move(other.m_turn)), m_thread(other.m_thread) {
    other.m_turn.reset();
}

WriterTurn& WriterTurn::operator=(WriterTurn&& other) noexcept {
    if (this != &other) {
        end();
        m_turn = std::move(other.m_turn);
        m_thread = other.m_thread;
        other.m_turn.reset();
    }
    return *this;
}

WriterTurn::~WriterTurn() { end(); }

void WriterTurn::end() {
    if (!m_turn)
        return;
    m_turn.reset();
    std::lock_guard lock(g_holders_mutex);
    auto holder = std::ranges::find(g_holders, m_thread);
    if (holder != g_holders.end())
        g_holders.erase(holder);
}

WriterTurn wait_for_writer_turn(const Database& database) {
    WriterTurn turn;
    const std::thread::id thread = std::this_thread::get_id();
    if (holds_a_turn(thread))
        return turn;
    // The turn only orders; a write that cannot be ordered (no memory for a path, a folder
    // that cannot be made) goes on as writes did without it.
    try {
        const std::filesystem::path file = database.file_path();
        if (file.empty())
            return turn;
        std::optional<platform::QueuedTurn> queued =
            platform::QueuedTurn::wait_for_turn(turn_folder_of(file), busy_timeout());
        if (!queued)
            return turn;
        std::lock_guard lock(g_holders_mutex);
        g_holders.push_back(thread);
        turn.m_turn = std::move(queued);
        turn.m_thread = thread;
    } catch (const std::bad_alloc&) {
    }
    return turn;
}

}  // namespace tovik::store
