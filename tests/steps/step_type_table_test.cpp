// The step type table: its lookups, the local step types a browser-free run may execute,
// and the consistency of every form's fields and starting values.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/workers/website_step_types.h"
#include "steps/step_type_table.h"

namespace tovik::steps {
namespace {

TEST(StepTypeTable, EachIdHasOneRowFoundByItsWholeText) {
    std::set<std::string_view> ids;
    bool catalogue_done = false;
    for (const StepTypeRow& row : step_type_rows()) {
        SCOPED_TRACE(std::string(row.type.id()));
        EXPECT_TRUE(ids.insert(row.type.id()).second);
        EXPECT_EQ(find_step_type_row(row.type.id()), &row);
        // The plan step types come first, in catalogue order.
        if (!row.catalogue)
            catalogue_done = true;
        EXPECT_FALSE(catalogue_done && row.catalogue);
    }
    EXPECT_EQ(ids.size(), 71u);
    for (std::string_view id : {"", "Wait", "wait ", "save_results"})
        EXPECT_EQ(find_step_type_row(id), nullptr) << '"' << id << '"';
}

TEST(StepTypeTable, LocalStepTypesAreThoseABrowserFreeRunExecutes) {
    const std::set<std::string> local = {
        "filter_items", "score_items", "inspect_listing_details", "sort_items",   "ask_question",
        "create_items", "limit_items", "deduplicate_items",       "edit_fields",  "aggregate_items",
        "merge_items",  "compare_items", "condition",             "repeat_items", "wait_until",
        "call_task",    "save_result",
    };
    std::set<std::string> found;
    for (const StepTypeRow& row : step_type_rows())
        if (is_local_step_type(row.type.id()))
            found.insert(std::string(row.type.id()));
    EXPECT_EQ(found, local);
    // Every local type but a save is a plan step type as well, carried out by one action.
    std::set<std::string> plan_and_worker;
    for (const StepTypeRow& row : step_type_rows())
        if (is_plan_and_worker_step_type(row.type.id()))
            plan_and_worker.insert(std::string(row.type.id()));
    std::set<std::string> expected = local;
    expected.erase("save_result");
    EXPECT_EQ(plan_and_worker, expected);
    // A screenshot runs on this device but reads the pane, so it needs the browser.
    EXPECT_FALSE(is_local_step_type("capture_screenshot"));
    EXPECT_FALSE(is_local_step_type("Condition"));
}

// The named sets of browser step types name only types the table runs in the browser or from
// its pane, and never a local one; a wrong entry would send a step to a browser it cannot use.
TEST(StepTypeTable, BrowserStepSetsHoldOnlyBrowserExecutedTypes) {
    for (std::span<const records::StepType> set :
         {std::span<const records::StepType>(records::k_website_step_types),
          std::span<const records::StepType>(records::k_website_changing_step_types),
          std::span<const records::StepType>(records::k_browser_target_step_types)})
        for (records::StepType type : set) {
            SCOPED_TRACE(std::string(type.id()));
            const StepTypeRow* row = find_step_type_row(type.id());
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->executor == StepExecutor::website || row->executor == StepExecutor::local_on_page);
            EXPECT_TRUE(records::is_website_step_type(type.id()));
        }
}

bool has_option(const records::StepSetting& setting, const nlohmann::json& value) {
    for (const records::SettingOption& option : setting.options)
        if (value == option.value)
            return true;
    return false;
}

// A fault here shows as a form that opens with an impossible value, a field that never
// shows, or a new step whose settings cannot be written.
TEST(StepTypeTable, FormsHoldConsistentFieldsAndStartingValues) {
    for (const StepTypeRow& row : step_type_rows()) {
        if (!row.form)
            continue;
        SCOPED_TRACE(std::string(row.type.id()));
        EXPECT_FALSE(row.form->intro.empty());
        std::set<std::string_view> keys;
        for (const records::StepSetting& field : row.form->fields) {
            SCOPED_TRACE(std::string(field.key));
            EXPECT_TRUE(keys.insert(field.key).second);
            EXPECT_FALSE(field.label.empty());
            nlohmann::json value = field.default_value ? MUST(json::parse(*field.default_value)) : nullptr;
            if (field.kind == records::SettingKind::choice) {
                EXPECT_FALSE(field.options.empty());
                EXPECT_TRUE(value.is_null() || has_option(field, value));
            }
            if (field.kind == records::SettingKind::number && value.is_number()) {
                EXPECT_GE(value.get<double>(), *field.minimum);
                EXPECT_LE(value.get<double>(), *field.maximum);
            }
        }
        for (const records::StepSetting& field : row.form->fields) {
            if (field.shown_when) {
                EXPECT_TRUE(keys.contains(field.shown_when->key)) << field.key;
            }
        }
        for (const StartingValue& start : row.form->starting) {
            ASSERT_NE(start.setting, nullptr);
            SCOPED_TRACE(std::string(start.setting->key));
            std::optional<std::string_view> text = start.value ? start.value : start.setting->default_value;
            ASSERT_TRUE(text);
            EXPECT_TRUE(json::parse(*text));
        }
    }
}

// The job documents and the job queue are carried out by the run engine in this process,
// never by the pane; yet a browser-free run refuses them, so a task of them keeps its browser.
TEST(StepTypeTable, TheJobDocumentsAndQueueRunInThisProcessButOnlyInARunWithTheBrowser) {
    for (std::string_view type : {"prepare_job_applications", "prepare_tailored_resumes",
                                  "prepare_tailored_cover_letters", "prepare_marketplace_messages",
                                  "submit_job_applications", "queue_job_matches"}) {
        SCOPED_TRACE(std::string(type));
        EXPECT_TRUE(runs_in_process(type));
        EXPECT_FALSE(runs_in_pane(type));
        EXPECT_FALSE(is_local_step_type(type));
        EXPECT_EQ(find_step_type_row(type)->browser_free, BrowserFreeRun::refused);
    }
    for (std::string_view type : {"read_job_postings", "open_page", "capture_screenshot"}) {
        SCOPED_TRACE(std::string(type));
        EXPECT_TRUE(runs_in_pane(type));
        EXPECT_FALSE(runs_in_process(type));
    }
}

// A test build adds a row of its own for as long as it needs it; nested additions end in
// turn, and a row found meanwhile stays readable.
TEST(StepTypeTable, AnExtensionAddsItsRowsUntilItEnds) {
    static constexpr std::string_view k_kinds[] = {"items"};
    const StepTypeRow first{.type = records::StepType{"made_up"}, .executor = StepExecutor::local,
                            .browser_free = BrowserFreeRun::as_action, .output_kinds = k_kinds};
    const StepTypeRow second{.type = records::StepType{"made_up_too"}, .executor = StepExecutor::website};
    const size_t built_in = step_type_rows().size();
    const StepTypeRow* found = nullptr;
    {
        StepTypeTableExtension extension(std::span(&first, 1));
        found = find_step_type_row("made_up");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(step_type_rows().size(), built_in + 1);
        EXPECT_TRUE(is_local_step_type("made_up"));
        EXPECT_TRUE(step_type_produces_kind("made_up", "items"));
        EXPECT_NE(find_step_type_row("wait"), nullptr);
        {
            StepTypeTableExtension nested(std::span(&second, 1));
            EXPECT_EQ(step_type_rows().size(), built_in + 2);
            EXPECT_TRUE(runs_in_pane("made_up_too"));
            EXPECT_TRUE(is_local_step_type("made_up"));
        }
        EXPECT_EQ(find_step_type_row("made_up_too"), nullptr);
        EXPECT_NE(find_step_type_row("made_up"), nullptr);
    }
    EXPECT_EQ(step_type_rows().size(), built_in);
    EXPECT_EQ(find_step_type_row("made_up"), nullptr);
    EXPECT_FALSE(is_local_step_type("made_up"));
    EXPECT_EQ(found->type, "made_up");
}

TEST(StepTypeProducesKind, FixedPairs) {
    EXPECT_TRUE(step_type_produces_kind("compare_items", "items"));
    EXPECT_TRUE(step_type_produces_kind("compare_items", "comparison"));
    EXPECT_TRUE(step_type_produces_kind("aggregate_items", "calculation"));
    EXPECT_FALSE(step_type_produces_kind("aggregate_items", "comparison"));
    EXPECT_FALSE(step_type_produces_kind("Sort_Items", "items"));
    EXPECT_FALSE(step_type_produces_kind("save_result", "items"));
}

}  // namespace
}  // namespace tovik::steps
