#include "ipc/blocking_pool.h"

#include <algorithm>
#include <memory>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tovik::ipc {

namespace {

boost::asio::thread_pool& pool() {
    static boost::asio::thread_pool instance(std::max(4u, std::thread::hardware_concurrency()));
    return instance;
}

}  // namespace

void run_blocking(std::move_only_function<void()> task) { boost::asio::post(pool(), std::move(task)); }

void run_blocking_after(std::chrono::milliseconds delay, std::move_only_function<void()> task) {
    auto timer = std::make_shared<boost::asio::steady_timer>(pool(), delay);
    auto shared_task = std::make_shared<std::move_only_function<void()>>(std::move(task));
    // The handler owns the timer, so the timer lives until it fires.
    timer->async_wait([timer, shared_task](const boost::system::error_code&) { (*shared_task)(); });
}

}  // namespace tovik::ipc
