#include "records/workers/website_step_types.h"

#include <gtest/gtest.h>

namespace tovik::records {
namespace {

TEST(WebsiteStepTypes, TellBrowserChangingAndTargetedStepsApart) {
    struct Case {
        std::string_view step_type;
        bool website;
        bool changes_website;
        bool takes_target;
    };
    const Case cases[] = {
        {"click", true, true, true},
        {"enter_text", true, true, true},
        {"extract_text", true, false, true},
        {"extract_links", true, false, true},
        {"open_page", true, false, false},
        {"capture_screenshot", true, false, false},
        {"wait", true, false, false},
        {"submit_job_applications", false, false, false},
        {"read_job_postings", false, false, false},
        {"save_result", false, false, false},
        {"Click", false, false, false},
        {"click ", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step_type);
        EXPECT_EQ(is_website_step_type(c.step_type), c.website);
        EXPECT_EQ(is_website_changing_step_type(c.step_type), c.changes_website);
        EXPECT_EQ(takes_browser_target(c.step_type), c.takes_target);
    }
}

}  // namespace
}  // namespace tovik::records
