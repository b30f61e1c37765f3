#include "support/form_urlencoded.h"

#include <gtest/gtest.h>

namespace tovik::support {
namespace {
TEST(FormUrlencoded, Placeholder) { EXPECT_TRUE(parse_form_urlencoded("").empty()); }
}  // namespace
}  // namespace tovik::support
