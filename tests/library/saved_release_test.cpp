// Reading a saved release back as its task: the fingerprint of the exact text, and the
// refusals of the reader and of the package check, each with its sentence.

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library/saved_release.h"
#include "library/task_package_validation.h"
#include "records/engine/json_forms.h"
#include "support/crypto.h"

namespace tovik::library {
namespace {

using nlohmann::json;

// The title and description are filled from the id because the plan check refuses a step without
// them. The title also appears in refusals, as in "Step visit does not match its packaged action."
records::ResponsibilityPlanStep shown_step(const std::string& id, int64_t order, const std::string& type,
                                           std::vector<std::string> actions) {
    records::ResponsibilityPlanStep step;
    step.id = id;
    step.display_type = type;
    step.title = "Step " + id;
    step.description = "Does " + id;
    step.configuration_summary = "Summary";
    step.configuration = json::object();
    step.enabled = true;
    step.order = order;
    // An automatic step does not ask for approval. The website change case depends on this.
    step.approval_policy = "automatic";
    step.worker_step_ids = std::move(actions);
    return step;
}

// Opens the deals page and collects its offers; each action shown by one plan step.
records::PortableMarketplaceTask deals_task() {
    records::PortableMarketplaceTask task;
    // Format 1 is accepted for a plain task like this one. The cases below use 2 to be refused and
    // 3 to make a bundle.
    task.schema_version = 1;
    task.name = "Watch deals";
    task.purpose = "Reads the deals page.";
    task.category = "Research";
    // The positions agree with the order of the plan steps that show these actions. Moving "open"
    // to position 2 would run "links" first while the plan still shows "open" first, and that is
    // refused.
    task.steps = {{"open", 0, "open_page", "Open deals", json{{"url", "https://example.com/deals"}}, true},
                  {"links", 1, "extract_links", "Collect offers", json{{"selector", "a.offer"}}, true}};
    task.plan.version = 1;
    task.plan.worker_id = "portable";
    task.plan.title = "Watch deals";
    task.plan.validation_state = "valid";
    task.plan.steps = {shown_step("visit", 0, "search_collect", {"open"}), shown_step("read", 1, "extract", {"links"})};
    return task;
}

TEST(SavedRelease, ReadsTheTaskWithTheFingerprintOfItsExactText) {
    std::string text = records::serialize_portable_marketplace_task(deals_task());
    SavedRelease release = MUST(read_portable_marketplace_task(text));
    EXPECT_EQ(release.task.name, "Watch deals");
    EXPECT_EQ(release.fingerprint, support::sha256_hex(text));
    // JSON allows trailing white space, so the longer text still reads as the same task. The
    // fingerprint changes anyway, because it is taken from the text as given and not from the task
    // written out again.
    EXPECT_NE(MUST(read_portable_marketplace_task(text + " ")).fingerprint, release.fingerprint);
}

TEST(SavedRelease, TextsThatAreNoTaskPackageAreRefused) {
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;
    };
    json with_secret = records::to_value(deals_task());
    // Added to the JSON form of a task that is otherwise accepted, so the secret is the one thing
    // left to refuse.
    with_secret["steps"][0]["config"]["apiKey"] = "abc123";
    // The last row is readable JSON without anything private, so it gets past the first two
    // refusals and fails on its shape.
    const Case cases[] = {
        {"not JSON", "{\"name\":", "This library release is unreadable."},
        {"a secret", with_secret.dump(),
         "This release contains a private reference or secret and cannot be installed."},
        {"no task", R"({"name":"Watch deals"})", "This release uses an unsupported format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto release = read_portable_marketplace_task(c.text);
        ASSERT_FALSE(release.has_value());
        EXPECT_EQ(release.error(), c.refusal);
    }
}

// Each case breaks a task that is accepted as it stands. Some changes break more than one rule,
// and the expected sentence then fixes which check speaks first: without actions, the plan also
// names two missing ones, but the count is what gets reported.
TEST(SavedRelease, ThePackageCheckAndThePlanCheckRefuse) {
    using Task = records::PortableMarketplaceTask;
    struct Case {
        const char* name;
        std::function<void(Task&)> change;
        std::string refusal;
    };
    // The blank name holds a space, an ideographic space (U+3000) and a tab, so trimming ASCII
    // blanks alone would not be enough to refuse it. In the row for an action shown twice, "read"
    // lists "open", which "visit" already shows.
    const Case cases[] = {
        {"format of a plain task", [](Task& t) { t.schema_version = 2; },
         "A task package must use the current format and contain 1 to 200 actions."},
        {"no actions", [](Task& t) { t.steps.clear(); },
         "A task package must use the current format and contain 1 to 200 actions."},
        {"blank name", [](Task& t) { t.name = " \u3000\t"; }, "A task package needs a name and purpose."},
        {"repeated identity", [](Task& t) { t.steps[1].portable_id = "open"; },
         "The task package has missing or duplicate action identities."},
        {"negative position", [](Task& t) { t.steps[1].position = -1; },
         "The task package has ambiguous action ordering."},
        {"call without children", [](Task& t) { t.steps[1].step_type = "call_task"; },
         "Task calls cannot be shared until their pinned dependencies and permissions can be reviewed."},
        {"settings not an object", [](Task& t) { t.steps[1].config = json::array(); },
         "Collect offers uses an unsupported action or unreadable settings."},
        {"plan names a missing action", [](Task& t) { t.plan.steps[1].worker_step_ids = {"gone"}; },
         "The package plan refers to an action that is missing."},
        {"action shown twice", [](Task& t) { t.plan.steps[1].worker_step_ids = {"links", "open"}; },
         "An action cannot belong to multiple task steps."},
        {"action in the wrong kind of step", [](Task& t) { t.plan.steps[0].display_type = "extract"; },
         "Step visit does not match its packaged action. Review the task before sharing it."},
        {"website change without approval",
         [](Task& t) {
             // Keeps the id "links", so the plan step still points at an existing action and no
             // missing-action refusal gets in the way.
             t.steps[1] = {"links", 1, "click", "Press more", json{{"selector", "button.more"}}, true};
             // The step is made to fit the click action in both type and function. What remains to
             // refuse is that its approval policy is still "automatic".
             t.plan.steps[1].display_type = "custom_action";
             t.plan.steps[1].configuration = {{"functionType", "click"}};
         },
         "Packaged website changes must be visible custom steps that ask for approval."},
        {"enabled action in a disabled step", [](Task& t) { t.plan.steps[1].enabled = false; },
         "An enabled action cannot hide inside a disabled task step."},
        {"hidden action", [](Task& t) { t.plan.steps[1].worker_step_ids.clear(); },
         "The package contains enabled actions that are not shown in its task plan."},
        {"run order differs from the plan", [](Task& t) { t.steps[0].position = 2; },
         "The package's action order does not match the task plan shown for review."},
        {"plan check", [](Task& t) { t.plan.steps[1].description.clear(); },
         "Every plan step needs a clear title and description"},
        {"bundle parent not portable",
         [](Task& t) {
             // The child here is the same one that the next case refuses. Since this case reports
             // the parent, the parent plan is checked before the children.
             t.schema_version = 3;
             t.children = {deals_task()};
             t.plan.worker_id = "w1";
         },
         "A bundle must have a portable parent plan."},
        {"bundle child not reusable",
         [](Task& t) {
             t.schema_version = 3;
             // The child is a plain task with no reusable interface. The parent keeps its
             // "portable" worker id, so the check gets as far as the child.
             t.children = {deals_task()};
         },
         "Every child must be an independent portable reusable version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new task for each case, so no change carries over to the next one.
        Task task = deals_task();
        c.change(task);
        // The changed task is written out and read back, so these faults have to survive as text.
        // A position of -1 and settings that are a list pass the reader and are refused by the
        // package check with its own sentence.
        auto release = read_portable_marketplace_task(records::serialize_portable_marketplace_task(task));
        ASSERT_FALSE(release.has_value());
        EXPECT_EQ(release.error(), c.refusal);
    }
}

}  // namespace
}  // namespace tovik::library
