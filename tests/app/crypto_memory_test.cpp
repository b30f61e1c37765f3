// OpenSSL's one-time set-up, with one of its allocations failing: the first digest of a
// fresh process answers as memory that ran out (std::bad_alloc) or succeeds, and the
// digests after it, with memory to spare, succeed or say that Tovik must restart (OpenSSL
// never tries a failed set-up again); none ends the process with a signal. Each point runs in a
// process of its own, since the set-up happens once per process.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/fail_once_allocation.h"
#include "app/test_program_process.h"
#include "support/crypto.h"
#include "support/out_of_memory.h"

namespace tovik::testing {
namespace {

// Set in the point's own process: the allocation to fail (none: count them), and the file
// that process writes its count to.
constexpr const char* k_crypto_failing_mark = "TOVIK_CRYPTO_FAILING";
constexpr const char* k_crypto_count_mark = "TOVIK_CRYPTO_COUNT";

// The point's own process: the first digest with the allocation failing, then two more.
void run_crypto_point() {
    ASSERT_TRUE(count_library_allocations());
    const std::uint64_t failing = std::strtoull(std::getenv(k_crypto_failing_mark), nullptr, 10);
    fail_allocation_once(failing == 0 ? UINT64_MAX : failing);
    try {
        (void)support::sha256("first");
    } catch (const std::bad_alloc&) {
    }
    const std::uint64_t counted = allocations_counted();
    fail_allocation_once(0);
    // With no allocation failing any more, each later digest succeeds, or says that Tovik
    // must restart: a failure as memory that ran out would promise a retry that never works.
    std::string later;
    for (int again = 0; again < 2; ++again) {
        try {
            (void)support::sha256("again");
            later += " ok";
        } catch (const RestartNeeded&) {
            later += " restart";
        } catch (const std::bad_alloc&) {
            later += " memory";
        }
    }
    std::ofstream(std::getenv(k_crypto_count_mark)) << counted << later;
}

// How the point's process ended: its exit code, or -1 for a signal.
int run_point_process(std::uint64_t failing, const std::filesystem::path& count) {
    return run_test_program("CryptoSetUpUnderFailingAllocation.*",
                            {std::string(k_crypto_failing_mark) + "=" + std::to_string(failing),
                             std::string(k_crypto_count_mark) + "=" + count.string()});
}

TEST(CryptoSetUpUnderFailingAllocation, EachFailureAnswersAsMemoryThatRanOutNeverASignal) {
    if (std::getenv(k_crypto_failing_mark)) {
        run_crypto_point();
        return;
    }
    const std::filesystem::path count =
        std::filesystem::temp_directory_path() / ("tovik-crypto-count-" + std::to_string(::getpid()));
    ASSERT_EQ(run_point_process(0, count), 0);
    std::uint64_t total = 0;
    std::ifstream(count) >> total;
    ASSERT_GT(total, 0u);
    // The set-up's first allocations one by one, where its locks and context are made, and
    // the rest by a stride.
    std::set<std::uint64_t> points;
    for (std::uint64_t nth = 1; nth <= std::min<std::uint64_t>(total, 80); ++nth)
        points.insert(nth);
    for (std::uint64_t nth = 1; nth <= total; nth += std::max<std::uint64_t>(1, total / 60))
        points.insert(nth);
    std::string ended;
    std::string promised_in_vain;
    for (std::uint64_t nth : points) {
        const int code = run_point_process(nth, count);
        if (code != 0)
            ended += std::to_string(nth) + (code == -1 ? " (signal)\n" : " (exit " + std::to_string(code) + ")\n");
        std::ifstream written(count);
        std::string counted;
        std::string later;
        written >> counted;
        std::getline(written, later);
        if (code == 0 && later.find("memory") != std::string::npos)
            promised_in_vain += std::to_string(nth) + ":" + later + "\n";
    }
    std::filesystem::remove(count);
    std::printf("OpenSSL's set-up: %llu allocations, %zu points\n", static_cast<unsigned long long>(total),
                points.size());
    EXPECT_EQ(ended, "") << "the points whose failure ended the process";
    EXPECT_EQ(promised_in_vain, "") << "the points after which a digest failed as memory that ran out";
}

}  // namespace
}  // namespace tovik::testing
