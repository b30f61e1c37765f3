#include "ipc/blocking_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/shell/app_work.h"
#include "support/out_of_memory.h"

namespace tovik::ipc {

namespace {

// The pools and the count of their tasks queued or running. The state itself is never
// destroyed, so that a late call (a task dropped at exit, a post after the finish) still
// finds it. A pool and its threads are made when work first comes for them, one more
// thread each time the tasks under way outnumber the threads, up to the pool's most: a
// process that runs one command makes the threads that command needs, not 19.
class BlockingPool {
public:
    // The pools, each with its threads: side by side, or one at a time in the order of
    // posting; for work that may open the store, and for work that never does.
    enum class Order { any, store_free, in_order, store_free_in_order, in_order_reads, count };

    // Throws std::bad_alloc when the task cannot be handed over: no memory for it, or its
    // pool has no thread and none can be made. The task is then dropped, once the pool's
    // lock is let go: its end may hand over the next call in order (call_order.h), which
    // comes here again.
    void post(std::move_only_function<void()> task, Order order = Order::any) {
        // The task is held apart from the handler that asio keeps, so that a hand-over that
        // fails, wherever asio lets go of its handler, leaves the last hold on the task here,
        // outside the lock.
        auto held = std::make_shared<std::move_only_function<void()>>(std::move(task));
        std::unique_lock lock(m_mutex);
        if (m_finished)
            return;
        Line& line = m_lines[static_cast<std::size_t>(order)];
        make_room(line, line.busy + 1);
        auto counted = [this, &line, held]() {
            run_caught(*held);
            end_task(line);
        };
        ++m_outstanding;
        ++line.busy;
        try {
            boost::asio::post(*line.pool, std::move(counted));
        } catch (const std::bad_alloc&) {
            --m_outstanding;
            --line.busy;
            throw;
        }
    }

    // Throws std::bad_alloc as post does; the task is then dropped outside the lock.
    void post_after(std::chrono::milliseconds delay, std::move_only_function<void()> task) {
        auto shared_task = std::make_shared<std::move_only_function<void()>>(std::move(task));
        std::unique_lock lock(m_mutex);
        if (m_finished)
            return;
        // The delay's handler runs on a thread of the side-by-side pool.
        Line& line = m_lines[static_cast<std::size_t>(Order::any)];
        make_room(line, 1);
        auto timer = std::make_shared<boost::asio::steady_timer>(*line.pool, delay);
        // The handler owns the timer, so the timer lives until it fires (or the pool ends).
        timer->async_wait([this, &line, timer, shared_task](const boost::system::error_code&) {
            {
                std::lock_guard lock(m_mutex);
                ++m_outstanding;
                ++line.busy;
            }
            run_caught(*shared_task);
            end_task(line);
        });
    }

    void wait_until_idle() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_outstanding == 0; });
    }

    void finish(QueuedWork queued) {
        Lines lines;
        {
            std::unique_lock lock(m_mutex);
            if (queued == QueuedWork::run)
                m_idle.wait(lock, [this] { return m_outstanding == 0; });
            if (m_finished)
                return;
            m_finished = true;
            lines = std::move(m_lines);
        }
        // Threads leave once their task under way has ended.
        for (Line& line : lines)
            if (line.pool)
                line.pool->stop();
        for (Line& line : lines)
            for (std::thread& thread : line.threads)
                thread.join();
        // Destroying the pools drops the tasks and delays still pending, with what they
        // hold (those waiting their turn in order too), while the program's objects are
        // still alive.
        for (Line& line : lines) {
            line.guard.reset();
            line.pool.reset();
        }
    }

private:
    // One pool, its threads, the most it may have, and its tasks queued or running. The
    // pool is an io_context that its threads run, kept running while it has no task by
    // its guard, rather than an asio thread pool: a thread attached to one of those ends
    // the process on any exception out of asio's loop, where a thread of ours takes it
    // and goes on serving.
    struct Line {
        using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
        std::size_t most = 1;
        std::unique_ptr<boost::asio::io_context> pool;
        std::unique_ptr<Guard> guard;      // goes before its pool
        std::vector<std::thread> threads;  // each running the pool
        std::size_t busy = 0;
    };
    using Lines = std::array<Line, static_cast<std::size_t>(Order::count)>;

    // A task that runs out of memory, or ends by another exception, has let go of what it
    // held on the way out; a command answered its caller already (ipc/command_table).
    // Nothing may leave a pool's thread, which would end the process.
    static void run_caught(std::move_only_function<void()>& task) {
        try {
            task();
        } catch (const std::bad_alloc&) {
            std::fputs("[tovik-pool] A task stopped: there was not enough memory to finish it.\n", stderr);
        } catch (...) {
            std::fputs("[tovik-pool] A task stopped on an unexpected exception.\n", stderr);
        }
    }

    // A thread's whole life: it runs the pool's tasks until the pool is stopped. What asio
    // itself throws on the way (its loop may allocate, a timer's completion for one) is
    // told and the thread goes on serving: nothing may leave a thread's entry, which would
    // end the process. A task that the failure dropped has let go of what it held.
    static void serve(boost::asio::io_context& pool) {
        for (;;) {
            try {
                pool.run();
                return;
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "[tovik-pool] %s\n", k_out_of_memory_text);
            } catch (...) {
                std::fputs("[tovik-pool] A pool thread went on after an unexpected exception.\n", stderr);
            }
        }
    }

    void end_task(Line& line) {
        std::lock_guard lock(m_mutex);
        --line.busy;
        if (--m_outstanding == 0)
            m_idle.notify_all();
    }

    // Makes the line's pool, and one more thread while it has fewer than `wanted` and its
    // most. When no thread can be made, the tasks wait for the threads there are; a line
    // with none throws std::bad_alloc. Under m_mutex.
    static void make_room(Line& line, std::size_t wanted) {
        if (!line.pool) {
            auto made = std::make_unique<boost::asio::io_context>();
            line.guard = std::make_unique<Line::Guard>(made->get_executor());
            line.pool = std::move(made);
            line.threads.reserve(line.most);
        }
        if (line.threads.size() >= std::min(wanted, line.most))
            return;
        try {
            boost::asio::io_context* pool = line.pool.get();
            line.threads.emplace_back([pool] { serve(*pool); });
        } catch (const std::system_error&) {
            if (line.threads.empty())
                throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
            if (line.threads.empty())
                throw;
        }
    }

    static Lines make_lines() {
        const unsigned cores = std::thread::hardware_concurrency();
        Lines lines;
        lines[static_cast<std::size_t>(Order::any)].most = std::max(4u, cores);
        // Work that never opens the store: a page's preference read must find a thread even
        // while every thread of the store's pool waits for another process's lock. It never
        // waits for the store, so a few threads serve it.
        lines[static_cast<std::size_t>(Order::store_free)].most = 2;
        // One at a time, in the order posted, on a thread of its own: always the same one,
        // so that a short command (a task page) finds the connection, its prepared
        // statements and their pages still in that thread's core caches, where a strand on
        // the pool would hand each call to whichever thread is free.
        lines[static_cast<std::size_t>(Order::in_order)].most = 1;
        // The same for in-order work that never opens the store: a log line must not wait
        // seconds behind a command that waits for another process's write lock.
        lines[static_cast<std::size_t>(Order::store_free_in_order)].most = 1;
        // The in-order reads that may run at once: as many as a few pages and tools ask for
        // together, within the cores.
        lines[static_cast<std::size_t>(Order::in_order_reads)].most = most_in_order_reads();
        return lines;
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::int64_t m_outstanding = 0;  // guarded by m_mutex
    Lines m_lines = make_lines();    // guarded by m_mutex; empty once finished
    bool m_finished = false;         // guarded by m_mutex
};

// The pool once it was made, null before: the finish and the wait for idleness of a process
// that never handed work over make nothing, so that memory that ran out before the first
// task (the pool's own making) cannot end those with an exception.
std::atomic<BlockingPool*> made_pool{nullptr};

// Throws std::bad_alloc when the pool cannot be made; the next call tries again.
BlockingPool& pool() {
    static BlockingPool* instance = [] {
        auto* made = new BlockingPool();
        made_pool.store(made);
        // A program that leaves main without finishing the pool (a test program) ends it at
        // exit, before the static data made before the pool is destroyed. A registration
        // that finds no memory leaves that to the program's own finish.
        (void)std::atexit([] { finish_blocking_work(QueuedWork::drop); });
        return made;
    }();
    return *instance;
}

// A task of an application with its ticket: the task, and what it holds, goes before the
// ticket, so that the application's end outlasts both; a task that the application's end
// overtook before it started is dropped without running.
struct ApplicationTask {
    platform::shell::AppWork::Ticket ticket;
    std::move_only_function<void()> task;
    std::shared_ptr<platform::shell::AppWork> work;

    void operator()() {
        if (!work->ended())
            task();
        task = nullptr;
    }
};

void post_application_task(const platform::shell::AppHandle& app, std::move_only_function<void()> task,
                           BlockingPool::Order order) {
    if (!app.valid()) {
        pool().post(std::move(task), order);
        return;
    }
    const std::shared_ptr<platform::shell::AppWork>& work = app.work();
    auto ticket = work->admit();
    if (!ticket)
        return;
    pool().post(ApplicationTask{std::move(*ticket), std::move(task), work}, order);
}

}  // namespace

void run_blocking(const platform::shell::AppHandle& app, std::move_only_function<void()> task, StoreLine line) {
    constexpr BlockingPool::Order orders[] = {BlockingPool::Order::any, BlockingPool::Order::store_free,
                                              BlockingPool::Order::in_order_reads};
    post_application_task(app, std::move(task), orders[static_cast<std::size_t>(line)]);
}

void run_blocking_in_order(const platform::shell::AppHandle& app, std::move_only_function<void()> task,
                           StoreLine line) {
    post_application_task(app, std::move(task),
                          line == StoreLine::store ? BlockingPool::Order::in_order
                                                   : BlockingPool::Order::store_free_in_order);
}

void run_blocking_after(const platform::shell::AppHandle& app, std::chrono::milliseconds delay,
                        std::move_only_function<void()> task) {
    if (!app.valid()) {
        pool().post_after(delay, std::move(task));
        return;
    }
    // The application keeps the task; the timer holds only its key, so that an end that
    // comes first drops the task, and what it holds, at once.
    std::shared_ptr<platform::shell::AppWork> work = app.work();
    auto key = work->keep(std::move(task));
    if (!key)
        return;
    pool().post_after(delay, [work = std::move(work), key = *key] {
        auto taken = work->take(key);
        if (taken)
            taken->body();
    });
}

std::size_t most_in_order_reads() { return std::clamp(std::thread::hardware_concurrency(), 4u, 8u); }

void wait_until_blocking_pool_idle() {
    if (BlockingPool* made = made_pool.load())
        made->wait_until_idle();
}

void finish_blocking_work(QueuedWork queued) noexcept {
    if (BlockingPool* made = made_pool.load())
        made->finish(queued);
}

}  // namespace tovik::ipc
