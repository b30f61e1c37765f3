// The plan check: what it normalises, and the first rule that refuses a plan, in both
// modes.

#include "workers/plans/plan_validation.h"

#include <functional>

#include <gtest/gtest.h>

#include "workers/plan_test_support.h"
#include "workers/schedules/schedule_validation.h"

namespace tovik::workers {
namespace {

using Plan = records::ResponsibilityPlanDefinition;
using testing::link;
using testing::plan_of;
using testing::plan_step;

// Opens a page, reads items from it and saves them: the smallest plan that passes.
Plan monitor_plan() {
    // Tests address these steps by position: 0 is search, 1 is collect, 2 is save. Inserting a
    // step would shift them. No connections or workstreams are set, which leaves both for the
    // check to fill in.
    return plan_of({plan_step("search", "search_collect"), plan_step("collect", "extract"),
                    plan_step("save", "save_findings")});
}

// Returns a reference into plan.steps, valid until that vector grows or is replaced. An unknown id
// throws, so a mistyped id fails the test instead of changing nothing.
records::ResponsibilityPlanStep& step(Plan& plan, const std::string& id) {
    for (records::ResponsibilityPlanStep& candidate : plan.steps)
        if (candidate.id == id)
            return candidate;
    throw std::out_of_range(id);
}

// Each field is first given a value the check has to replace or clear, so an assertion cannot pass
// merely because the field was left alone.
TEST(PlanValidation, NormalisesAPlanThatPasses) {
    Plan plan = monitor_plan();
    // The stored order is ignored in favour of the position in the vector: 7 becomes 1 for the
    // second step.
    plan.steps[1].order = 7;
    // Required capabilities follow from the step type; what the plan brought along is overwritten,
    // not merged.
    plan.steps[1].required_capabilities = {"something.else"};
    plan.steps[1].workstream_id = "";
    // The step has not been given a separate schedule, so a schedule type left on it has no
    // meaning and is cleared.
    plan.steps[2].timing_policy.schedule_type = "daily";
    plan.validation_messages = {"old warning"};
    ASSERT_TRUE(validate_worker_plan(plan, PlannedSteps::refuse));

    // The plan came without workstreams, so one is made, with the plan's title as its purpose. The
    // step with the empty workstream id is then placed in it.
    ASSERT_EQ(plan.workstreams.size(), 1u);
    EXPECT_EQ(plan.workstreams[0].id, "primary");
    EXPECT_EQ(plan.workstreams[0].title, "Task");
    EXPECT_EQ(plan.workstreams[0].purpose, "Watch prices");
    EXPECT_EQ(plan.steps[1].workstream_id, "primary");
    EXPECT_EQ(plan.steps[1].order, 1);
    EXPECT_EQ(plan.steps[1].required_capabilities, std::vector<std::string>{"browser.extract_information"});
    EXPECT_FALSE(plan.steps[2].timing_policy.schedule_type.has_value());
    EXPECT_EQ(plan.steps[2].timing_policy.execution_state, "active");
    EXPECT_EQ(plan.validation_state, "valid");
    EXPECT_TRUE(plan.validation_messages.empty());
    // Each input that only one earlier step could feed is connected to it.
    ASSERT_EQ(plan.connections.size(), 2u);
    // A derived id spells out source step, key, target step and key, so the same plan gets the
    // same ids each time it is checked.
    EXPECT_EQ(plan.connections[0].id, "connection:search:web_page:collect:web_page");
    EXPECT_EQ(plan.connections[1].id, "connection:collect:items:save:items");
}

// Two earlier steps could supply the page, yet no explicit connection is asked for: the nearest
// page opener wins. Items are treated differently, since two possible sources there are refused as
// ambiguous in the table below.
TEST(PlanValidation, TheLatestPageOpenerFeedsAReadingStep) {
    Plan plan = plan_of({plan_step("first", "search_collect"), plan_step("second", "search_collect"),
                         plan_step("collect", "extract"), plan_step("save", "save_findings")});
    ASSERT_TRUE(validate_worker_plan(plan, PlannedSteps::refuse));
    EXPECT_EQ(plan.connections[0].from_step_id, "second");
}

TEST(PlanValidation, PlannedStepsAreSwitchedOffOnlyInThePermissiveMode) {
    Plan plan = monitor_plan();
    plan.steps.push_back(plan_step("summary", "summarize_text"));
    // Copied before either check runs, so both modes start from the same unnormalised plan.
    Plan strict = plan;
    EXPECT_EQ(validate_worker_plan(strict, PlannedSteps::refuse).error(),
              "\u201Csummary\u201D is designed, but its production executor is not available yet.");

    ASSERT_TRUE(validate_worker_plan(plan, PlannedSteps::switch_off));
    // The summary is the fourth step, after the three of the monitor plan. It is kept in the plan
    // and marked "planned" instead of being removed.
    EXPECT_FALSE(plan.steps[3].enabled);
    EXPECT_EQ(plan.steps[3].validation_state, "planned");
    EXPECT_EQ(plan.validation_state, "draft");
    EXPECT_EQ(plan.validation_messages,
              (std::vector<std::string>{
                  "\u201Csummary\u201D will remain off until its production executor is available.",
                  "\u201Csummary\u201D is saved for planning and will remain off until its executor is available."}));
}

TEST(PlanValidation, AMergeStepIsConnectedToTheGroupsItsSettingsName) {
    Plan plan = plan_of({plan_step("items", "create_items"), plan_step("more", "create_items"),
                         plan_step("merge", "merge_items")});
    // The blanks around the id are part of the test: the setting still has to match the step named
    // "items".
    plan.steps[2].configuration["firstSourceStepId"] = " items ";
    plan.steps[2].configuration["secondSourceStepId"] = "more";
    // A connection from a group the settings do not name is dropped.
    plan.connections.push_back(
        new_node_connection("more", "items", "merge", "first_items", "items", "artifact", true));
    // The text after << is evaluated only when the assertion fails, so a passing run validates the
    // plan once. On failure the second call is made just to fetch the message.
    ASSERT_TRUE(validate_worker_plan(plan, PlannedSteps::refuse)) << validate_worker_plan(plan, PlannedSteps::refuse).error();
    ASSERT_EQ(plan.connections.size(), 2u);
    // Connections that come from the settings are identified by target and input alone, without
    // the source. There are still two of them because the stray link from "more" into first_items
    // gave way to the one from "items".
    EXPECT_EQ(plan.connections[0].id, "connection:merge:first_items");
    EXPECT_EQ(plan.connections[0].from_step_id, "items");
    EXPECT_EQ(plan.connections[1].id, "connection:merge:second_items");
}

// The same steps without "reopen" are refused in the table below: a page opened before the repeat
// cannot be read after it. Here "again" reads the page opened by "reopen", which lies between the
// two.
TEST(PlanValidation, OpeningAPageAgainAfterABrowserRepeatIsEnough) {
    Plan plan = plan_of({plan_step("search", "search_collect"), plan_step("collect", "extract"),
                         plan_step("each", "repeat_items"), plan_step("reopen", "search_collect"),
                         plan_step("again", "extract")});
    plan.connections = {link("search", "web_page", "collect"), link("collect", "items", "each"),
                        link("reopen", "web_page", "again")};
    auto checked = validate_worker_plan(plan, PlannedSteps::refuse);
    EXPECT_TRUE(checked) << checked.error();
}

TEST(PlanValidation, ASeparateScheduleIsCheckedAndPlanned) {
    Plan plan = monitor_plan();
    // A separate schedule is accepted but does not run yet: the step ends as "planned", where a
    // step that follows the plan's own timing ends as "active". An empty configuration is enough
    // for "hourly".
    step(plan, "save").timing_policy.mode = "separate_schedule";
    step(plan, "save").timing_policy.schedule_type = "hourly";
    step(plan, "save").timing_policy.schedule_config = nlohmann::json::object();
    ASSERT_TRUE(validate_worker_plan(plan, PlannedSteps::refuse));
    EXPECT_EQ(step(plan, "save").timing_policy.execution_state, "planned");
}

// One refused plan and the exact text expected for it. The plan is held as a function, so it is
// built when its case runs and shares nothing with the other cases; a case that leaves out the
// mode is checked strictly.
struct RefusalCase {
    const char* name;
    std::function<Plan()> plan;
    const char* expected;
    PlannedSteps mode = PlannedSteps::refuse;
};

// The plan is taken by value and its default is evaluated at each call, so a change never reaches
// another case. Pass a plan explicitly when the monitor plan does not have the steps a case needs.
Plan with(std::function<void(Plan&)> change, Plan plan = monitor_plan()) {
    change(plan);
    return plan;
}

// Here f1 has one possible source of items, collect, but f2 has two, collect and f1. Unchanged,
// the plan is therefore refused as ambiguous, and the cases built on it rely on the rule they test
// answering before that one.
Plan filters_plan() {
    return plan_of({plan_step("search", "search_collect"), plan_step("collect", "extract"),
                    plan_step("f1", "filter_items"), plan_step("f2", "filter_items")});
}

// The check reports one error and stops, so each plan must get past the rules that come before its
// own. Moving a rule or adding an earlier one can change which text a case receives.
TEST(PlanValidation, RefusesWithTheFirstFailingRule) {
    // Taken from the schedule validator itself, so the last assertion of this test follows its
    // wording instead of repeating it.
    std::string bad_time = validate_schedule_config("daily", {{"time", "25:00"}, {"timezone", "Europe/Berlin"}}).error();
    const RefusalCase cases[] = {
        {"call without resolution", [] { return with([](Plan& p) { p.steps.push_back(plan_step("call", "call_task")); }); },
         "Reusable calls require verified local versions; portable callable dependencies are not supported yet."},
        {"no steps", [] { return plan_of({}); }, "Keep at least one step in this plan"},
        {"repeated workstream",
         [] {
             // Both workstreams have a name and an accepted state, which leaves the shared id
             // "primary" as the only thing to refuse.
             return with([](Plan& p) {
                 p.workstreams = {{"primary", "Task", "", 0, "active"}, {"primary", "Other", "", 1, "active"}};
             });
         },
         "Every workstream needs a stable identity."},
        {"workstream without state",
         [] { return with([](Plan& p) { p.workstreams = {{"primary", "Task", "", 0, "paused"}}; }); },
         "Every workstream needs a clear name and availability state."},
        {"blank step id", [] { return with([](Plan& p) { p.steps[1].id = "  "; }); },
         "Every plan step needs a stable identity"},
        {"repeated step id", [] { return with([](Plan& p) { p.steps[2].id = "collect"; }); },
         "Every plan step needs a stable identity"},
        {"unknown workstream", [] { return with([](Plan& p) { p.steps[1].workstream_id = "seo"; }); },
         "\u201Ccollect\u201D belongs to a workstream that is no longer available."},
        {"unknown type", [] { return with([](Plan& p) { p.steps[1].display_type = "teleport"; }); },
         "\u201Ccollect\u201D uses a step type this version of Tovik cannot safely run."},
        {"not ready for production", [] { return with([](Plan& p) { p.steps.push_back(plan_step("sms", "send_message")); }); },
         "\u201Csms\u201D is not available for production tasks yet."},
        {"second singleton",
         [] {
             // The two steps have different ids, so the repeated id rule lets them pass. The
             // message names the step type by its catalogue title, not by "shot" or "shot2".
             return with([](Plan& p) {
                 p.steps.push_back(plan_step("shot", "capture_record"));
                 p.steps.push_back(plan_step("shot2", "capture_record"));
             });
         },
         "Keep only one \u201CSave a visual record\u201D step in this plan."},
        {"required step off", [] { return with([](Plan& p) { p.steps[1].enabled = false; }); },
         "\u201Ccollect\u201D is required for this task and cannot be turned off."},
        {"blank description", [] { return with([](Plan& p) { p.steps[2].description = " "; }); },
         "Every plan step needs a clear title and description"},
        {"missing earlier data",
         [] { return plan_of({plan_step("search", "search_collect"), plan_step("save", "save_findings")}); },
         "\u201Csave\u201D needs items from an earlier step. Add or restore that step first."},
        {"separate schedule without type",
         [] { return with([](Plan& p) { p.steps[1].timing_policy.mode = "separate_schedule"; }); },
         "Choose a schedule for \u201Ccollect\u201D."},
        {"manual separate schedule",
         [] {
             // With a type present the rule of the case above is satisfied; "manual" then fails
             // the next one, because it is not a supported separate schedule.
             return with([](Plan& p) {
                 p.steps[1].timing_policy.mode = "separate_schedule";
                 p.steps[1].timing_policy.schedule_type = "manual";
             });
         },
         "Choose a supported separate schedule for \u201Ccollect\u201D."},
        {"unknown timing", [] { return with([](Plan& p) { p.steps[1].timing_policy.mode = "whenever"; }); },
         "Choose how \u201Ccollect\u201D should be timed."},
        {"self feeding", [] { return with([](Plan& p) { p.connections = {link("save", "saved_findings", "save")}; }); },
         "A node cannot feed its own output back into itself."},
        {"missing source", [] { return with([](Plan& p) { p.connections = {link("gone", "items", "save")}; }); },
         "A node connection starts from a missing node."},
        {"missing target", [] { return with([](Plan& p) { p.connections = {link("collect", "items", "gone")}; }); },
         "A node connection ends at a missing node."},
        {"output not produced", [] { return with([](Plan& p) { p.connections = {link("search", "items", "save")}; }); },
         "\u201Csearch\u201D does not produce the connected items output."},
        {"repeated connection id",
         [] {
             // Two links with equal ends and keys get equal ids, and the id rule answers before
             // the rule against two sources for one input.
             return with([](Plan& p) {
                 p.connections = {link("collect", "items", "save", false), link("collect", "items", "save", false)};
             });
         },
         "Every connection between nodes needs a stable identity."},
        {"incomplete connection",
         [] {
             // The ends and keys are right; only the kind is changed from "artifact" to one the
             // check does not know, and that alone makes the connection incomplete.
             return with([](Plan& p) {
                 p.connections = {link("collect", "items", "save")};
                 p.connections[0].connection_kind = "pipe";
             });
         },
         "The connection into \u201Csave\u201D is incomplete."},
        {"items from a later step",
         [] { return with([](Plan& p) { p.connections = {link("f2", "items", "f1")}; }, filters_plan()); },
         "\u201Cf1\u201D needs items from the enabled earlier step \u201Cf2\u201D. Turn that step on or reconnect this "
         "input before running."},
        {"two item sources",
         [] {
             // Both sources are enabled and come before f2, so neither link is wrong by itself.
             // The refusal is for the second source of a single input.
             return with([](Plan& p) { p.connections = {link("collect", "items", "f2"), link("f1", "items", "f2")}; },
                         filters_plan());
         },
         "\u201Cf2\u201D has more than one source for the same input. Use a merge step to combine item groups."},
        {"older page",
         [] {
             Plan plan = plan_of({plan_step("first", "search_collect"), plan_step("second", "search_collect"),
                                  plan_step("collect", "extract")});
             // The latest opener is chosen only when the plan leaves the input open. An explicit
             // link to an older page is refused, not quietly moved to "second".
             plan.connections = {link("first", "web_page", "collect")};
             return plan;
         },
         "\u201Ccollect\u201D must use the most recent website context. Reconnect it to the latest earlier browser "
         "action."},
        {"loop",
         [] {
             // The backward link from f2 to f1 is not required, and that matters: as a required
             // link it would be refused for taking items from a later step, as in the case above,
             // and the loop rule would not be reached.
             return with(
                 [](Plan& p) { p.connections = {link("f1", "items", "f2"), link("f2", "items", "f1", false)}; },
                 filters_plan());
         },
         "Task connections cannot form a loop. Add an explicit repeat or schedule instead."},
        {"ambiguous input without connection", [] { return filters_plan(); },
         "\u201Cf2\u201D needs an explicit items connection before it can run."},
        {"page read after a browser repeat",
         [] {
             // The last page was opened by "search", before the repeat, and nothing opens one
             // between "each" and "again".
             return plan_of({plan_step("search", "search_collect"), plan_step("collect", "extract"),
                             plan_step("each", "repeat_items"), plan_step("again", "extract")});
         },
         "\u201Cagain\u201D needs a new Open a website action after \u201Ceach\u201D. A browser repeat does not "
         "return a stable page context. Add an explicit outer navigation, or keep this browser action inside the "
         "repeated group."},
        {"approval apart from its message",
         [] {
             // The save step stands between the message and its approval. An approval somewhere
             // later in the plan is not enough; it must be the very next step.
             return plan_of({plan_step("search", "search_collect"), plan_step("collect", "extract"),
                             plan_step("message", "prepare_message"), plan_step("save", "save_findings"),
                             plan_step("approval", "wait_approval")});
         },
         "Keep \u201CAsk before continuing\u201D immediately after the message it governs."},
        {"unknown template version",
         [] {
             // The steps are those of the passing monitor plan, so the refusal comes from the
             // template id and version alone.
             return with([](Plan& p) {
                 p.template_id = "reddit-researcher";
                 p.template_version = 2;
             });
         },
         "This responsibility's template version is unavailable. Keep the current task unchanged and review its "
         "setup."},
        {"template step missing",
         [] {
             // The template demands a step that this plan does not have, so the message can only
             // use the step type's own title, "Save new findings".
             Plan plan = plan_of({plan_step("search", "search_collect"), plan_step("collect", "extract")});
             plan.template_id = "website-monitor";
             plan.template_version = 1;
             return plan;
         },
         "This responsibility needs \u201CSave new findings\u201D before the plan can be activated."},
    };
    // A case that unexpectedly passes ends the whole test at ASSERT_FALSE, so later cases do not
    // run; the trace names the one that stopped it. A wrong text is only recorded and the loop
    // goes on.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Plan plan = c.plan();
        auto checked = validate_worker_plan(plan, c.mode);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.expected);
    }

    Plan timed = monitor_plan();
    // Hour 25 does not exist, so the schedule validator refuses the time. Its text is passed on
    // with the step's name in front; id and title are both "collect" here, so the test does not
    // tell which of them is used.
    timed.steps[1].timing_policy = {"separate_schedule", "daily", {{"time", "25:00"}, {"timezone", "Europe/Berlin"}}, ""};
    EXPECT_EQ(validate_worker_plan(timed, PlannedSteps::refuse).error(), "collect: " + bad_time);
}

}  // namespace
}  // namespace tovik::workers
