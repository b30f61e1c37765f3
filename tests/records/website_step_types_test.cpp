/*
 * Checks the exact text matches that sort step types into website steps, website-changing steps
 * and steps with a browser target, and the SQL list built from step type ids.
 */
#include "records/workers/website_step_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovik::records {
namespace {

TEST(WebsiteStepTypes, TellBrowserChangingAndTargetedStepsApart) {
    struct Case {
        std::string_view step_type;
        bool website;
        bool changes_website;
        bool takes_target;
    };
    // Changing a website and taking a target are separate answers: the extract rows take a target
    // but change nothing. Matching is exact, so "Click" and "click " with its trailing space are
    // no website steps at all.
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

// A statement's list of types holds each id as one text value, a quote inside an id doubled
// so that it stays inside its value; no types make a list that matches nothing.
TEST(WebsiteStepTypes, ListTheirIdsAsOneStatementValueEach) {
    // A lone quote would end the SQL text value early, so it's has to come out as 'it''s'.
    constexpr StepType quoted{"it's"};
    const struct {
        const char* name;
        std::vector<StepType> types;
        const char* list;
    } cases[] = {
        {"the website-changing types",
         {k_website_changing_step_types.begin(), k_website_changing_step_types.end()},
         "('click','enter_text')"},
        {"one type", {step_types::open_page}, "('open_page')"},
        {"a quote inside an id", {quoted, step_types::wait}, "('it''s','wait')"},
        {"no types", {}, "(NULL)"},
    };
    // The empty list expects (NULL) because comparing a value with NULL is never true in SQL, so
    // an IN over it selects no row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sql_id_list(c.types), c.list);
    }
}

}  // namespace
}  // namespace tovik::records
