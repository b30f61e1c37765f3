#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"

namespace tovik::store {
namespace {

struct IdParts {
    std::string prefix;
    std::int64_t milliseconds = -1;
    std::uint64_t counter = 0;
};

// Splits at the last two underscores, since a prefix may hold underscores itself.
IdParts split(const std::string& id) {
    auto second = id.rfind('_');
    auto first = id.rfind('_', second - 1);
    IdParts parts;
    parts.prefix = id.substr(0, first);
    std::from_chars(id.data() + first + 1, id.data() + second, parts.milliseconds);
    std::from_chars(id.data() + second + 1, id.data() + id.size(), parts.counter);
    return parts;
}

TEST(NewId, PrefixTimeAndOneSharedCounter) {
    std::int64_t before = now_ms();
    std::string run = new_id("run");
    std::string step = new_id("step_run");
    std::string attempt = new_id("step-attempt");
    std::int64_t after = now_ms();

    IdParts a = split(run), b = split(step), c = split(attempt);
    EXPECT_EQ(a.prefix, "run");
    EXPECT_EQ(b.prefix, "step_run");
    EXPECT_EQ(c.prefix, "step-attempt");
    for (const IdParts* parts : {&a, &b, &c}) {
        EXPECT_GE(parts->milliseconds, before);
        EXPECT_LE(parts->milliseconds, after);
    }
    // Whatever the prefix, every identifier takes the next number of the same counter.
    EXPECT_GE(a.counter, 1u);
    EXPECT_EQ(b.counter, a.counter + 1);
    EXPECT_EQ(c.counter, a.counter + 2);
    // Decimal without leading zeros.
    EXPECT_EQ(run, "run_" + std::to_string(a.milliseconds) + "_" + std::to_string(a.counter));
}

// A child made by fork() starts from its parent's memory, counter included, and may share
// the parent's millisecond: its identifiers must still differ from those the parent goes
// on to make.
TEST(NewId, AForkedChildDrawsACounterOfItsOwn) {
    const IdParts before = split(new_id("run"));
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string id = new_id("run");
        (void)!::write(channel[1], id.data(), id.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string from_child;
    char buffer[128];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        from_child.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const IdParts in_parent = split(new_id("run"));
    const IdParts in_child = split(from_child);
    EXPECT_EQ(in_parent.counter, before.counter + 1);
    EXPECT_NE(in_child.counter, in_parent.counter) << from_child;
}

TEST(NowMs, ReadsTheSystemClockInMilliseconds) {
    // 2020-01-01 and 2100-01-01: a reading in seconds or microseconds falls outside.
    std::int64_t now = now_ms();
    EXPECT_GT(now, 1577836800000);
    EXPECT_LT(now, 4102444800000);
}

}  // namespace
}  // namespace tovik::store
