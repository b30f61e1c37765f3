#include "ipc/call_order.h"

#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "ipc/blocking_pool.h"
#include "platform/shell/app_work.h"

namespace tovik::ipc {

namespace {

using platform::shell::AppWork;

// The calls handed over and not yet started, in call order, and what runs now: reads
// side by side, or one write alone. The state is never destroyed, so that a task dropped
// at exit still finds it.
class CallOrder {
public:
    void hand_over(const platform::shell::AppHandle& app, std::move_only_function<void()> task, CallKind kind) {
        // The application counts the call from now, as the pool counts a task from its
        // hand-over: its end waits for the calls it made, each run or dropped in its turn.
        std::optional<AppWork::Ticket> ticket;
        if (app.valid()) {
            ticket = app.work()->admit();
            if (!ticket)
                return;
        }
        Waiting call{app, std::move(ticket), std::move(task), kind};
        {
            std::lock_guard lock(m_mutex);
            if (!m_waiting.empty() || !may_start(kind)) {
                m_waiting.push_back(std::move(call));
                return;
            }
            mark_started(kind);
        }
        start(std::move(call));
    }

    bool run_here_if_free(const platform::shell::AppHandle& app, std::move_only_function<void()>& task) {
        // Members end in reverse order, as a Started call's do: the task and what it holds,
        // then the turn, then the ticket.
        std::optional<AppWork::Ticket> ticket;
        if (app.valid()) {
            ticket = app.work()->admit();
            if (!ticket) {
                task = nullptr;
                return true;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            if (!m_waiting.empty() || !may_start(CallKind::read))
                return false;
            mark_started(CallKind::read);
        }
        Turn turn(*this, CallKind::read);
        task();
        task = nullptr;
        turn.end();
        return true;
    }

    // A call that started here has ended (or was dropped): the calls waiting behind it that
    // may now run are started, as many reads as come next, or the write that comes next.
    // It runs from a task's end, in a destructor among others, so it allocates nothing and
    // throws nothing: the next calls are taken one at a time, and a call that no thread can
    // take for want of memory is dropped in its turn.
    void ended(CallKind kind) noexcept {
        {
            std::lock_guard lock(m_mutex);
            if (kind == CallKind::read)
                --m_reads_running;
            else
                m_write_running = false;
        }
        for (;;) {
            std::optional<Waiting> next;
            {
                std::lock_guard lock(m_mutex);
                if (m_waiting.empty() || !may_start(m_waiting.front().kind))
                    return;
                mark_started(m_waiting.front().kind);
                next.emplace(std::move(m_waiting.front()));
                m_waiting.pop_front();
            }
            start_or_drop(std::move(*next));
        }
    }

private:
    struct Waiting {
        platform::shell::AppHandle app;
        std::optional<AppWork::Ticket> ticket;
        std::move_only_function<void()> task;
        CallKind kind;
    };

    // Ends its call's turn once: right after the task has run, so that the calls behind it
    // are handed to the pool before the pool counts this task as done (a wait for an idle
    // pool sees them), or when the task is dropped without running.
    class Turn {
    public:
        Turn(CallOrder& order, CallKind kind) : m_order(&order), m_kind(kind) {}
        Turn(Turn&& other) noexcept : m_order(std::exchange(other.m_order, nullptr)), m_kind(other.m_kind) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() { end(); }

        void end() {
            if (CallOrder* order = std::exchange(m_order, nullptr))
                order->ended(m_kind);
        }

    private:
        CallOrder* m_order;
        CallKind m_kind;
    };

    // A call on its way to a thread. Its members end in reverse order: the task and what
    // it holds, then its turn (the next calls start), then the application's ticket.
    struct Started {
        std::optional<AppWork::Ticket> ticket;
        Turn turn;
        std::move_only_function<void()> task;

        void operator()() {
            task();
            task = nullptr;
            turn.end();
        }
    };

    // Under m_mutex. Reads run side by side up to the most the pool's read threads take at
    // once, wherever each runs (a caller's own thread or the pool's): more at once would only
    // share the cores, each read taking longer and holding its connection longer.
    bool may_start(CallKind kind) const {
        if (m_write_running)
            return false;
        if (kind == CallKind::read)
            return m_reads_running < m_most_reads;
        return m_reads_running == 0;
    }
    void mark_started(CallKind kind) {
        if (kind == CallKind::read)
            ++m_reads_running;
        else
            m_write_running = true;
    }

    void start(Waiting call) {
        Started started{std::move(call.ticket), Turn(*this, call.kind), std::move(call.task)};
        if (call.kind == CallKind::read)
            run_blocking(call.app, std::move(started), StoreLine::in_order_reads);
        else
            run_blocking_in_order(call.app, std::move(started), StoreLine::store);
    }

    void start_or_drop(Waiting call) noexcept {
        try {
            start(std::move(call));
        } catch (const std::bad_alloc&) {
            // The call's task and its turn have ended with the failed hand-over.
        }
    }

    std::mutex m_mutex;
    std::deque<Waiting> m_waiting;  // guarded by m_mutex
    std::size_t m_reads_running = 0;  // guarded by m_mutex
    const std::size_t m_most_reads = most_in_order_reads();
    bool m_write_running = false;     // guarded by m_mutex
};

CallOrder& call_order() {
    static CallOrder* instance = new CallOrder();
    return *instance;
}

}  // namespace

void run_in_call_order(const platform::shell::AppHandle& app, std::move_only_function<void()> task, CallKind kind) {
    call_order().hand_over(app, std::move(task), kind);
}

bool run_read_here_if_its_turn(const platform::shell::AppHandle& app, std::move_only_function<void()>& task) {
    return call_order().run_here_if_free(app, task);
}

}  // namespace tovik::ipc
