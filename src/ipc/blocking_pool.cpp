#include "ipc/blocking_pool.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "platform/shell/app_work.h"

namespace tovik::ipc {

namespace {

// The pool and the count of its tasks queued or running. The state itself is never
// destroyed, so that a late call (a task dropped at exit, a post after the finish) still
// finds it.
class BlockingPool {
public:
    // The pools, each with its threads: side by side, or one at a time in the order of
    // posting; for work that may open the store, and for work that never does.
    enum class Order { any, store_free, in_order, store_free_in_order, in_order_reads, count };

    void post(std::move_only_function<void()> task, Order order = Order::any) {
        std::lock_guard lock(m_mutex);
        if (!running())
            return;
        ++m_outstanding;
        auto counted = [this, task = std::move(task)]() mutable {
            task();
            end_task();
        };
        boost::asio::post(*m_pools[static_cast<std::size_t>(order)], std::move(counted));
    }

    void post_after(std::chrono::milliseconds delay, std::move_only_function<void()> task) {
        std::lock_guard lock(m_mutex);
        if (!running())
            return;
        auto timer = std::make_shared<boost::asio::steady_timer>(*m_pools[0], delay);
        auto shared_task = std::make_shared<std::move_only_function<void()>>(std::move(task));
        // The handler owns the timer, so the timer lives until it fires (or the pool ends).
        timer->async_wait([this, timer, shared_task](const boost::system::error_code&) {
            {
                std::lock_guard lock(m_mutex);
                ++m_outstanding;
            }
            (*shared_task)();
            end_task();
        });
    }

    void wait_until_idle() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_outstanding == 0; });
    }

    void finish(QueuedWork queued) {
        Pools pools;
        {
            std::unique_lock lock(m_mutex);
            if (queued == QueuedWork::run)
                m_idle.wait(lock, [this] { return m_outstanding == 0; });
            pools = std::move(m_pools);
        }
        if (!pools[0])
            return;
        // Threads leave once their task under way has ended.
        for (auto& pool : pools)
            pool->stop();
        for (auto& pool : pools)
            pool->join();
        // Destroying the pools drops the tasks and delays still pending, with what they
        // hold (those waiting their turn in order too), while the program's objects are
        // still alive.
        for (auto& pool : pools)
            pool.reset();
    }

private:
    using Pools = std::array<std::unique_ptr<boost::asio::thread_pool>, static_cast<std::size_t>(Order::count)>;

    // Whether the pools are there still, not yet finished. Under m_mutex.
    bool running() const { return m_pools[0] != nullptr; }

    void end_task() {
        std::lock_guard lock(m_mutex);
        if (--m_outstanding == 0)
            m_idle.notify_all();
    }

    static Pools make_pools() {
        const unsigned cores = std::thread::hardware_concurrency();
        Pools pools;
        pools[static_cast<std::size_t>(Order::any)] = std::make_unique<boost::asio::thread_pool>(std::max(4u, cores));
        // Work that never opens the store: a page's preference read must find a thread even
        // while every thread of the store's pool waits for another process's lock. It never
        // waits for the store, so a few threads serve it.
        pools[static_cast<std::size_t>(Order::store_free)] = std::make_unique<boost::asio::thread_pool>(2);
        // One at a time, in the order posted, on a thread of its own: always the same one,
        // so that a short command (a task page) finds the connection, its prepared
        // statements and their pages still in that thread's core caches, where a strand on
        // the pool would hand each call to whichever thread is free.
        pools[static_cast<std::size_t>(Order::in_order)] = std::make_unique<boost::asio::thread_pool>(1);
        // The same for in-order work that never opens the store: a log line must not wait
        // seconds behind a command that waits for another process's write lock.
        pools[static_cast<std::size_t>(Order::store_free_in_order)] = std::make_unique<boost::asio::thread_pool>(1);
        // The in-order reads that may run at once: as many as a few pages and tools ask for
        // together, within the cores.
        pools[static_cast<std::size_t>(Order::in_order_reads)] =
            std::make_unique<boost::asio::thread_pool>(std::clamp(cores, 4u, 8u));
        return pools;
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::int64_t m_outstanding = 0;  // guarded by m_mutex
    Pools m_pools = make_pools();    // guarded by m_mutex; null once finished
};

BlockingPool& pool() {
    static BlockingPool* instance = [] {
        auto* made = new BlockingPool();
        // A program that leaves main without finishing the pool (a test program) ends it at
        // exit, before the static data made before the pool is destroyed.
        std::atexit([] { pool().finish(QueuedWork::drop); });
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

void wait_until_blocking_pool_idle() { pool().wait_until_idle(); }

void finish_blocking_work(QueuedWork queued) { pool().finish(queued); }

}  // namespace tovik::ipc
