#include "support/shared_library.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/out_of_memory.h"

namespace tovik::support {
namespace {

TEST(SharedLibrary, ResolvesFunctionsAndNamesWhatIsMissing) {
    auto libc = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc) << libc.error();
    decltype(&std::strlen) length = nullptr;
    ASSERT_TRUE(libc->resolve("strlen", length));
    EXPECT_EQ(length("four"), 4u);

    auto missing_symbol = libc->resolve("tovik_no_such_function", length);
    ASSERT_FALSE(missing_symbol);
    EXPECT_EQ(missing_symbol.error(), "The library libc.so.6 has no tovik_no_such_function");

    auto missing = SharedLibrary::open("libtovik-no-such-library.so.1");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("The library libtovik-no-such-library.so.1 could not be loaded: "))
        << missing.error();
}

// A library that the address space has no room to map (libcrypto.so.3, which libzip needs,
// is a few megabytes): the failure answers as memory that ran out, of its kind, rather than
// as a library that is missing. In a child whose address space is bounded just above what
// it uses already.
TEST(SharedLibrary, ALibraryWithoutRoomToBeMappedFailsAsMemoryThatRanOut) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (512 << 10);
        const rlimit limit{bound, bound};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        auto opened = SharedLibrary::open("libzip.so.4");
        if (opened)
            ::_exit(2);
        const bool memory = opened.error().is(ErrorKind::out_of_memory) && opened.error() == k_out_of_memory_text;
        if (!memory)
            std::fprintf(stderr, "%s\n", opened.error().c_str());
        ::_exit(memory ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another failure; 2: it was loaded; 3: no bound";
}

}  // namespace
}  // namespace tovik::support
