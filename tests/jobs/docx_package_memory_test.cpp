// The Word package built with each allocation of the building thread failing in turn: every
// failure answers the memory sentence (or throws std::bad_alloc, which a command's guard
// answers with it), never that the disk may be full, and a package made despite a failure
// is the package made without one. libzip leaves no error recorded where some of its
// allocations fail (as it opens the archive, takes a part's buffer, adds the part or closes
// the archive). Counting the building thread's allocations alone meets each of them at every
// run; a count of the whole process lands on another allocation of this thread from run to
// run, as the process's other threads allocate meanwhile.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "jobs/documents/docx_package.h"
#include "support/calling_thread_allocations.h"
#include "support/out_of_memory.h"

namespace tovik::jobs {
namespace {

TEST(DocxPackageMemory, EveryFailedAllocationAnswersTheMemorySentence) {
    const std::vector<DocumentBlock> blocks = {{"Title", "Ann Example"}, {"Heading1", "Work"},
                                               {"ListBullet", "Led a team\nof four"}, {"Normal", "Text & more"}};
    // Built once first, so that libzip is loaded before the sweep (its loading is swept on
    // its own) and the sweep meets the archive's allocations only.
    const auto expected = build_docx_package(blocks);
    ASSERT_TRUE(expected) << expected.error();

    std::uint64_t answered = 0;
    for (std::uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        std::optional<Result<std::string>> built;
        testing::fail_calling_thread_allocation(nth);
        try {
            built.emplace(build_docx_package(blocks));
        } catch (const std::bad_alloc&) {
        }
        testing::fail_calling_thread_allocation(0);
        if (!testing::calling_thread_allocation_failed()) {
            ASSERT_TRUE(built && *built) << (built ? built->error() : "threw");
            EXPECT_GT(nth, 20u) << "the sweep met too few allocations to have reached the archive";
            break;
        }
        if (!built)
            continue;
        if (*built) {
            EXPECT_EQ(**built, *expected);
            continue;
        }
        EXPECT_TRUE(built->error().is(ErrorKind::out_of_memory));
        EXPECT_EQ(built->error(), k_out_of_memory_text);
        ++answered;
    }
    // libzip's own failures, not only ours, were met.
    EXPECT_GT(answered, 0u);
}

}  // namespace
}  // namespace tovik::jobs
