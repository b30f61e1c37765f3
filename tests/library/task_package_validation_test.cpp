// The package check of a reusable package (the callable version it would publish) and of
// a bundle (the calls between its parent and the children it carries), each refusal with
// its sentence.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library/bundle_calls.h"
#include "library/package_callable_definition.h"
#include "library/package_test_support.h"
#include "library/task_package_validation.h"
#include "records/engine/json_forms.h"

namespace tovik::library {
namespace {

using nlohmann::json;
using Task = records::PortableMarketplaceTask;

using testing::bundle_of;
using testing::reusable_package;
using testing::show_for_review;

TEST(ReusablePackage, PassesAndBuildsTheCallableVersionItWouldPublish) {
    Task task = reusable_package();
    EXPECT_TRUE(validate_task_package(task).has_value()) << validate_task_package(task).error();

    // Maps the ids of the package's actions to the ids they would have once published.
    ActionIdentities identities = {{"a1", "step-1"}, {"a2", "step-2"}};
    // The plan must already use the new ids when the definition is built, while task.steps still
    // carries "a1" and "a2". The identities join the two.
    task.plan.steps[0].worker_step_ids = {"step-1"};
    task.plan.steps[1].worker_step_ids = {"step-2"};
    // Set so that the later check for latestRunId proves that run state is removed from the
    // snapshot's plan.
    task.plan.steps[0].latest_run_id = "run-7";
    records::Snapshot snapshot = MUST(
        build_package_callable_definition(task.steps, task.plan, identities, "plan-9", *task.reusable_interface));
    EXPECT_EQ(snapshot.task_id, "portable");
    EXPECT_EQ(snapshot.plan_version_id, "plan-9");
    ASSERT_EQ(snapshot.actions.size(), 2u);
    // The second action is "a2" in the package and appears here under its mapped id, in the same
    // place.
    EXPECT_EQ(snapshot.actions[1].id, "step-2");
    // The interface was passed with the package's own ids, so the builder renames its action
    // targets as well.
    EXPECT_EQ(records::to_value(snapshot.interface)["inputs"][0]["targets"][0]["actionId"], "step-1");
    EXPECT_EQ(snapshot.permissions.capability_ids, (std::set<std::string>{"local.limit", "local.provide_items"}));
    EXPECT_FALSE(snapshot.plan["steps"][0].contains("latestRunId"));
    EXPECT_TRUE(snapshot.dependencies.empty());

    // "a2" has no entry in this map. The build fails as a whole and does not return a snapshot
    // with one action.
    auto unmapped = build_package_callable_definition(task.steps, task.plan, {{"a1", "step-1"}}, "plan-9",
                                                      *task.reusable_interface);
    ASSERT_FALSE(unmapped.has_value());
    EXPECT_EQ(unmapped.error(), "The reusable action is unavailable.");
}

TEST(ReusablePackage, ItsCallableVersionMustBePublishable) {
    struct Case {
        const char* name;
        std::function<void(Task&)> change;
        std::string refusal;
    };
    // The first two rows differ only in the path: one under /tmp and one under /home get different
    // sentences, so two separate rules are at work.
    const Case cases[] = {
        {"local file path in a setting",
         [](Task& t) {
             t.steps[0].config["items"] = json::array({{{"name", "/tmp/listings.txt"}}});
             // The action and its plan step get the same items, so the path is the only thing
             // wrong and the two do not disagree.
             t.plan.steps[0].configuration["items"] = t.steps[0].config["items"];
         },
         "Reusable task definitions cannot contain local file paths."},
        {"private file reference in a setting",
         [](Task& t) {
             t.steps[0].config["items"] = json::array({{{"name", "/home/ana/listings.txt"}}});
             t.plan.steps[0].configuration["items"] = t.steps[0].config["items"];
         },
         "Remove embedded credentials, local profiles, private file references or secret material before "
         "publishing a reusable task."},
        {"browser action whose website is only known at run time",
         [](Task& t) {
             // The placeholder stands where the host would be, so the website cannot be told from
             // the settings before a run fills it in.
             json open = {{"url", "https://{{site}}/listings"}};
             t.steps.push_back({"a3", 2, "open_page", "Open the listings", open, true});
             records::ResponsibilityPlanStep visit = workers::testing::plan_step("visit", "search_collect");
             // The same number as the position of "a3", so the run order still agrees with the
             // plan.
             visit.order = 2;
             visit.configuration = open;
             visit.worker_step_ids = {"a3"};
             // push_back stores a copy, so visit has to be complete by now; later changes to it
             // would not reach the plan.
             t.plan.steps.push_back(visit);
             show_for_review(t.plan);
         },
         "A callable browser action uses an undeclared website origin."},
        {"planned-only step",
         [](Task& t) {
             // A reference into the plan, so the lines below change the step itself. The schedule
             // is given in full, with a type and a time, so the refusal is about having a schedule
             // and not about a half-filled one.
             records::PlanStepTimingPolicy& timing = t.plan.steps[1].timing_policy;
             timing.mode = "separate_schedule";
             timing.schedule_type = "daily";
             timing.schedule_config = {{"time", "09:00"}};
         },
         "Scheduled or planned-only nodes cannot be included in a callable version yet."},
        {"input into an action outside the release",
         [](Task& t) {
             // The interface is edited in its JSON form and read back. The reader accepts the
             // unknown id, which leaves the refusal to the package check.
             json interface = records::to_value(*t.reusable_interface);
             interface["inputs"][1]["targets"][0]["actionId"] = "gone";
             t.reusable_interface = MUST(records::read_from_value<records::Interface>(interface));
         },
         "A reusable input references an action outside this release."},
        {"output from a step that does not produce it",
         [](Task& t) {
             json interface = records::to_value(*t.reusable_interface);
             // Step "limit" exists but does not produce this key. The refusal names both the step
             // and the key.
             interface["outputs"][0]["source"]["outputKey"] = "summary";
             t.reusable_interface = MUST(records::read_from_value<records::Interface>(interface));
         },
         "Step limit does not produce the declared summary return value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task task = reusable_package();
        c.change(task);
        auto checked = validate_task_package(task);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.refusal);
    }
}

// Sets the call's settings in the plan step and in the action that carries it alike.
void set_call(Task& bundle, const std::function<void(json&)>& change) {
    // The change is made in the plan step first, and the whole configuration is then copied over
    // the action's settings. The two therefore match afterwards, and a case tests the call itself
    // and not a difference between plan and action. The call must be the first entry in both
    // lists.
    change(bundle.plan.steps[0].configuration);
    bundle.steps[0].config = bundle.plan.steps[0].configuration;
}

TEST(Bundle, PassesWhenEveryCallPinsTheExactChildItCarries) {
    Task bundle = bundle_of({reusable_package()});
    auto checked = validate_task_package(bundle);
    EXPECT_TRUE(checked.has_value()) << checked.error();
}

TEST(Bundle, CallsBetweenParentAndChildrenAreRefused) {
    struct Case {
        const char* name;
        std::function<void(Task&)> change;
        std::string refusal;
    };
    // The false digest has 64 characters, the length of a SHA-256 in hex, so it is refused for its
    // value and not its form. Changing a child's purpose leads to the same sentence from the other
    // side: the pin stays, but the child's contents no longer match it. The 'x' characters alone
    // fill 1 MiB, and the rest of the parent takes it above the limit.
    const Case cases[] = {
        {"digest of other instructions",
         [](Task& t) { set_call(t, [](json& c) { c["target"]["digest"] = std::string(64, 'a'); }); },
         "A call does not match the exact child instructions in this bundle."},
        {"child the bundle does not carry",
         [](Task& t) { set_call(t, [](json& c) { c["target"]["taskId"] = bundle_child_key(1); }); },
         "A call does not match the exact child instructions in this bundle."},
        {"child changed after it was pinned", [](Task& t) { t.children[0].purpose += " Again."; },
         "A call does not match the exact child instructions in this bundle."},
        {"parent above 1 MiB", [](Task& t) { t.purpose += std::string(1024 * 1024, 'x'); },
         "A bundled parent must fit within 1 MiB and include at most 25 child versions."},
        {"second child nobody calls", [](Task& t) { t.children.push_back(reusable_package()); },
         "The bundle contains a child that no step calls."},
        {"child called only by a switched-off step",
         [](Task& t) {
             // Both have to be switched off. An enabled action inside a disabled step has a
             // refusal of its own, which would hide the one about the uncalled child.
             t.plan.steps[0].enabled = false;
             t.steps[0].enabled = false;
         },
         "The bundle contains a child that no step calls."},
        {"call that does not wait for its result",
         [](Task& t) { set_call(t, [](json& c) { c["waitForResult"] = false; }); },
         "This bundle includes a step that cannot run as displayed."},
        {"required input left unmapped",
         [](Task& t) { set_call(t, [](json& c) { c["inputBindings"].erase(1); }); },
         "This bundle includes a step that cannot run as displayed."},
        {"call carried by two actions",
         [](Task& t) {
             // The second action has the same settings as the first and is listed by the same plan
             // step, so the number of actions carrying the call is what is wrong.
             t.steps.push_back({"again", 1, "call_task", "Keep them again", t.steps[0].config, true});
             t.plan.steps[0].worker_step_ids.push_back("again");
         },
         "This bundle includes a step that cannot run as displayed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built again for each case, with one child and a call that pins it, so each change starts
        // from a bundle that passes.
        Task bundle = bundle_of({reusable_package()});
        c.change(bundle);
        auto checked = validate_task_package(bundle);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.refusal);
    }
}

}  // namespace
}  // namespace tovik::library
