// turn_queue_bench [SECONDS]
//
// The writers' queue on its own (platform/turn_queue.h), without a database behind it: for
// 40, 63, 64, 80 and 130 waiters, each a thread that asks for a turn again and again (every
// turn through an open file of its own, as a turn of another process would be), holds it for
// 0.2 ms and ends it, for SECONDS (3 unless given) each: the turns a second, the longest wait
// for a turn, and how many turns ran out of patience (5 s) before the turn before them ended.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/turn_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    long turns = 0;
    long out_of_order = 0;
    Clock::duration longest{};
};

Figures measure(const std::filesystem::path& folder, int waiters, std::chrono::milliseconds length) {
    std::atomic<bool> stop = false;
    std::mutex figures_mutex;
    Figures figures;
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i)
        threads.emplace_back([&] {
            Figures own;
            while (!stop.load()) {
                const auto asked = Clock::now();
                auto turn = tovik::platform::QueuedTurn::wait_for_turn(folder, std::chrono::seconds(5));
                const auto waited = Clock::now() - asked;
                if (!turn) {
                    std::fprintf(stderr, "The queue in %s could not be used.\n", folder.c_str());
                    std::exit(1);
                }
                own.longest = std::max(own.longest, waited);
                own.out_of_order += turn->came_in_order() ? 0 : 1;
                const auto held_until = Clock::now() + std::chrono::microseconds(200);
                while (Clock::now() < held_until) {
                }
                turn->end();
                ++own.turns;
            }
            std::lock_guard lock(figures_mutex);
            figures.turns += own.turns;
            figures.out_of_order += own.out_of_order;
            figures.longest = std::max(figures.longest, own.longest);
        });
    std::this_thread::sleep_for(length);
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    std::string folder_template = (std::filesystem::temp_directory_path() / "turn-queue-bench-XXXXXX").string();
    if (::mkdtemp(folder_template.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = folder_template;
    std::printf("%8s %12s %14s %14s\n", "waiters", "turns/s", "longest wait", "out of order");
    for (int waiters : {40, 63, 64, 80, 130}) {
        const std::filesystem::path folder = root / std::to_string(waiters);
        const Figures figures = measure(folder, waiters, std::chrono::seconds(seconds));
        std::printf("%8d %12.0f %11.1f ms %14ld\n", waiters, static_cast<double>(figures.turns) / seconds,
                    std::chrono::duration<double, std::milli>(figures.longest).count(), figures.out_of_order);
        std::fflush(stdout);
    }
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return 0;
}
