#include "ipc/blocking_pool.h"

#include <algorithm>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tovik::ipc {

namespace {

boost::asio::thread_pool& pool() {
    static boost::asio::thread_pool instance(std::max(4u, std::thread::hardware_concurrency()));
    return instance;
}

}  // namespace

void run_blocking(std::move_only_function<void()> task) { boost::asio::post(pool(), std::move(task)); }

}  // namespace tovik::ipc
