/*
 * Counts the work under way through tickets and keeps the bodies that wait for their time, all
 * under one mutex. A body kept by keep() comes back through take() together with a ticket; end()
 * closes both ways in and drops what is still kept, and wait_until_idle() then sleeps until the
 * last ticket returns.
 */
#include "platform/shell/app_work.h"

#include <utility>

namespace tovik::platform::shell {

AppWork::Ticket& AppWork::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        // The old ticket is returned before the new one is taken over; without the self check, a
        // ticket assigned to itself would be given back here.
        release();
        m_work = std::move(other.m_work);
    }
    return *this;
}

AppWork::Ticket::~Ticket() { release(); }

void AppWork::Ticket::release() {
    // Emptying m_work first makes a ticket count down once, and a moved-from ticket not at all.
    // The local pointer keeps the AppWork alive until ticket_returned has let go of its mutex.
    if (auto work = std::exchange(m_work, nullptr))
        work->ticket_returned();
}

std::optional<AppWork::Ticket> AppWork::admit() {
    std::lock_guard lock(m_mutex);
    if (m_ended)
        return std::nullopt;
    ++m_tickets;
    return Ticket(shared_from_this());
}

std::optional<std::uint64_t> AppWork::keep(Body body) {
    std::unique_lock lock(m_mutex);
    if (m_ended) {
        lock.unlock();
        body = nullptr;  // what the body holds goes outside the lock
        return std::nullopt;
    }
    const std::uint64_t key = m_next_key++;
    m_kept.emplace(key, std::move(body));
    return key;
}

std::optional<AppWork::Taken> AppWork::take(std::uint64_t key) {
    std::lock_guard lock(m_mutex);
    auto found = m_kept.find(key);
    if (m_ended || found == m_kept.end())
        return std::nullopt;
    Body body = std::move(found->second);
    m_kept.erase(found);
    // Counted under the lock that removes the body, so a concurrent end() either drops the body or
    // leaves a ticket to wait for.
    ++m_tickets;
    return Taken{Ticket(shared_from_this()), std::move(body)};
}

bool AppWork::ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

void AppWork::wait_until_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tickets == 0; });
}

void AppWork::end() {
    std::map<std::uint64_t, Body> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        dropped.swap(m_kept);
    }
    // The kept bodies may hold the application's handles; they go here, outside the lock.
    dropped.clear();
}

void AppWork::ticket_returned() {
    std::lock_guard lock(m_mutex);
    if (--m_tickets == 0)
        m_idle.notify_all();
}

}  // namespace tovik::platform::shell
