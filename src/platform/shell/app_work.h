#pragma once
// The work an application has handed to other threads (tasks of the blocking pool, the
// bodies of time limits): counted from the moment it is handed over until it has ended
// and let go of what it held, refused once the application has ended, and waited for by
// that end. Nothing an application started can then run on after it, against whatever
// the process holds next (another application, another data folder).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tovik::platform::shell {

class AppWork : public std::enable_shared_from_this<AppWork> {
public:
    using Body = std::move_only_function<void()>;

    // One piece of the application's work, counted while the ticket lives. Whoever runs
    // the work lets go of the work's own state first, then of the ticket, so that the
    // end, which waits for every ticket, also outlasts what the work held (an application
    // handle, say). Move-only; any thread.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();

    private:
        friend class AppWork;
        explicit Ticket(std::shared_ptr<AppWork> work) : m_work(std::move(work)) {}
        void release();

        std::shared_ptr<AppWork> m_work;
    };

    // A body taken back to run, with its ticket. Members end in reverse order: the body,
    // and what it holds, before the ticket.
    struct Taken {
        Ticket ticket;
        Body body;
    };

    // Made by the application builder, one per application. Requires: owned by a shared_ptr.
    AppWork() = default;
    AppWork(const AppWork&) = delete;
    AppWork& operator=(const AppWork&) = delete;

    // A ticket for work about to be handed to another thread; none once the application
    // has ended, and the work is then dropped without running. Any thread.
    std::optional<Ticket> admit();

    // Keeps `body` until it is taken back or the application ends, for work that waits
    // for its time (a time limit); answers its key. Once the application has ended the
    // body is dropped at once and the answer is none. Any thread.
    std::optional<std::uint64_t> keep(Body body);

    // The body kept under `key`, with a ticket to run it; none when it is gone (taken
    // before, or dropped by the application's end). Any thread.
    std::optional<Taken> take(std::uint64_t key);

    // Whether the application has ended. Any thread.
    bool ended() const;

    // Waits until no ticket is out: every piece of work handed over has ended. Bodies
    // kept for a later time are not waited for. Requires: the calling thread holds no
    // ticket. Any thread.
    void wait_until_idle();

    // Ends the application's work: admits nothing from now on and drops the kept bodies
    // on the calling thread. Work under way goes on (wait_until_idle waits for it); what it
    // hands over next is refused. Idempotent. Any thread.
    void end();

private:
    void ticket_returned();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_ended = false;                  // guarded by m_mutex
    std::int64_t m_tickets = 0;            // guarded by m_mutex
    std::uint64_t m_next_key = 1;          // guarded by m_mutex
    std::map<std::uint64_t, Body> m_kept;  // guarded by m_mutex
};

}  // namespace tovik::platform::shell
