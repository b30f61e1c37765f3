#include <gtest/gtest.h>

#include "browser/profiles/profile_labels.h"
#include "ipc/window_labels.h"

namespace tovik::browser {
namespace {

TEST(ProfileLabels, AcceptsReportsOnlyFromTheProfilesOwnPane) {
    EXPECT_TRUE(check_primary_site_pane(ipc::focused_site_label("p"), "p").has_value());
    EXPECT_EQ(check_primary_site_pane(ipc::focused_shell_label("p"), "p").error(),
              "Only this profile's primary website pane can report execution or page state.");
}

}  // namespace
}  // namespace tovik::browser
