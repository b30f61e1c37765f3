#include "support/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
}  // namespace tovik::support
