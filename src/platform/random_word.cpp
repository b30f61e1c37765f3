/*
 * Asks the kernel for eight random bytes and, when it does not deliver them all, folds the process
 * id, two clocks and a stack address into one word instead.
 */
#include "platform/random_word.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tovik::platform {
namespace {

// SplitMix64's finaliser: every input bit reaches every output bit.
std::uint64_t mixed(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

std::uint64_t nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

std::uint64_t random_word() {
    std::uint64_t word = 0;
    ssize_t read = -1;
    // A signal can interrupt the call, so EINTR means ask again; another error leads to the
    // fallback.
    do
        read = ::getrandom(&word, sizeof word, 0);
    while (read < 0 && errno == EINTR);
    if (read == static_cast<ssize_t>(sizeof word))
        return word;
    int on_stack = 0;
    // Mixing between the steps spreads each source over the whole word before the next is xored
    // in, so equal bits in two sources do not simply cancel.
    word = mixed(static_cast<std::uint64_t>(::getpid()));
    word = mixed(word ^ nanoseconds(CLOCK_MONOTONIC));
    word = mixed(word ^ nanoseconds(CLOCK_REALTIME));
    return mixed(word ^ reinterpret_cast<std::uintptr_t>(&on_stack));
}

}  // namespace tovik::platform
