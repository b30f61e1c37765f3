#include "store/sqlite/log_progress_wait.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <thread>

namespace tovik::store {

std::unique_ptr<LogProgressWait> LogProgressWait::set_on(sqlite3* connection, std::string_view store_file,
                                                         std::chrono::milliseconds floor,
                                                         std::chrono::milliseconds ceiling) noexcept {
    std::unique_ptr<LogProgressWait> wait;
    try {
        wait.reset(new LogProgressWait());
        wait->m_log = std::string(store_file) + "-wal";
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    wait->m_floor = floor;
    wait->m_ceiling = std::max(ceiling, floor);
    if (sqlite3_busy_handler(connection, &LogProgressWait::on_busy, wait.get()) != SQLITE_OK)
        return nullptr;
    return wait;
}

LogProgressWait::Look LogProgressWait::look() const noexcept {
    struct stat seen {};
    if (::stat(m_log.c_str(), &seen) != 0)
        return {};
    return {static_cast<std::int64_t>(seen.st_size),
            static_cast<std::int64_t>(seen.st_mtim.tv_sec) * 1'000'000'000 + seen.st_mtim.tv_nsec};
}

int LogProgressWait::on_busy(void* opaque, int count) noexcept {
    auto* wait = static_cast<LogProgressWait*>(opaque);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) {
        // A new wait for the lock: its floor and ceiling count from now.
        wait->m_began = now;
        wait->m_last_progress = now;
        wait->m_last_look = wait->look();
    } else if (const Look seen = wait->look(); seen != wait->m_last_look) {
        wait->m_last_look = seen;
        wait->m_last_progress = now;
    }
    // Gives up once the log stood still for the floor, or at the ceiling however it moves
    // (a stream of another process's commits must not keep the call waiting for ever).
    if (now - wait->m_last_progress >= wait->m_floor || now - wait->m_began >= wait->m_ceiling)
        return 0;
    // Looked at often enough that a writer among several unordered ones takes the lock soon
    // after it is let go of, and seldom enough that ten waiting processes cost little.
    const auto pause = std::chrono::milliseconds(std::min(1 << std::min(count, 3), 10));
    std::this_thread::sleep_for(pause);
    return 1;
}

}  // namespace tovik::store
