// The rules a task recipe passes, in their order, for keeping and for activating.

#include "workers/plans/recipe_validation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::workers {
namespace {

// A valid recipe with one stage, changed by `patch` (a JSON merge patch).
std::string recipe(const char* patch = "{}") {
    // The starting point passes even for activation, as the case "valid" shows, so a refusal in
    // another case comes from what that case changed. The stage id "open" is also used by the
    // phase case, where it is the known id beside the unknown "gone".
    nlohmann::json value = nlohmann::json::parse(R"({"id":"r1","version":1,"name":"Scout","purpose":"Find offers",
        "startingPath":"browse.search","approvalPolicy":"always_ask","availabilityState":"ready",
        "stages":[{"id":"open","capabilityId":"browser.open_page","summary":"Open the site"}]})");
    // A merge patch joins objects key by key but replaces arrays whole: a patch with "stages"
    // drops the "open" stage instead of adding to it, and {"stages":[]} leaves none. A null would
    // remove its key. A malformed patch throws while the table is being built, which ends the test
    // before its first case.
    value.merge_patch(nlohmann::json::parse(patch));
    // The validator takes text, so the recipe goes back to a string and each case passes through
    // its parser too. A case that is no recipe at all, such as "[1]", skips this helper and gives
    // its text directly.
    return value.dump();
}

// `stages` is the text of a JSON array, and `rest` is pasted behind it inside the same object, so
// it has to begin with a comma. With `,"connections":["p1"]` the patch becomes
// {"stages":[...],"connections":["p1"]}, which sets a key beside the stages in one step.
std::string with_stages(const char* stages, const char* rest = "") {
    // The joined string is a temporary that lives until the end of this full expression, so the
    // pointer from c_str() stays valid while recipe() parses it.
    return recipe((std::string(R"({"stages":)") + stages + rest + "}").c_str());
}

// Turns both results into one string, so a table needs a single expected column and a failure
// prints the actual message instead of true or false.
std::string outcome(const std::string& text, RecipeUse use) {
    auto result = validate_task_recipe(text, use);
    // error() is read just on the failing branch, as a passing result has no error to give.
    return result ? "passed" : result.error();
}

// The messages are compared whole, so a rule that moves ahead of another shows up as a different
// text. Some neighbouring cases differ in one detail to mark a boundary: a purpose of blanks
// counts as empty, yet the ids "a" and "a " are two ids; "ai_generated" is a known strategy and
// "AI_generated" is not; automatic approval passes for local.notify without rules but not for
// browser.interact.
TEST(ValidateTaskRecipe, RefusesWithTheFirstFailedRule) {
    // Filled by position, so a new member in the middle would shift the values of each row. The
    // member `recipe` hides the helper of that name inside the struct alone; the rows below still
    // call the function.
    struct Case {
        std::string name;
        std::string recipe;
        // Part of the case because the same recipe can give two answers: a stage with email.read
        // passes for storing and is refused for activating, and so is a recipe whose
        // availabilityState is "planned".
        RecipeUse use;
        // Either "passed" or the full message, with the names filled in, such as "Filter does not
        // satisfy its action contract", where "Filter" is the stage's summary.
        std::string expected;
    } cases[] = {
        {"valid", recipe(), RecipeUse::activate, "passed"},
        {"not a recipe", "[1]", RecipeUse::store, "Task recipe is invalid: invalid type: integer `1`, expected a string at line 1 column 2"},
        {"version 2", recipe(R"({"version":2})"), RecipeUse::store, "This task recipe version is not supported"},
        {"blank purpose", recipe(R"({"purpose":"  "})"), RecipeUse::store, "The task recipe needs a name and purpose"},
        {"no stages", recipe(R"({"stages":[]})"), RecipeUse::store, "Add at least one part to this responsibility"},
        {"approval", recipe(R"({"approvalPolicy":"sometimes"})"), RecipeUse::store, "Choose a supported approval policy"},
        {"repeated stage id",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x"},{"id":"a","capabilityId":"local.notify","summary":"y"}])"),
         RecipeUse::store, "Every responsibility stage needs a unique stable id"},
        {"ids differing by a blank",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x"},{"id":"a ","capabilityId":"local.notify","summary":"y"}])"),
         RecipeUse::store, "passed"},
        {"unknown capability", with_stages(R"([{"id":"a","capabilityId":"mind.read","summary":"x"}])"),
         RecipeUse::store, "Unknown capability: mind.read"},
        {"blank summary", with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":" "}])"), RecipeUse::store,
         "Every responsibility stage needs a readable summary"},
        {"unknown contract",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x","actionContractId":"teleport"}])"),
         RecipeUse::store, "Unknown action contract: teleport"},
        {"contract twice",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x","actionContractId":"notify"},
                         {"id":"b","capabilityId":"local.notify","summary":"y","actionContractId":"notify"}])"),
         RecipeUse::store, "Notify me is already configured"},
        {"contract capability",
         with_stages(R"([{"id":"a","capabilityId":"local.filter","summary":"Filter","actionContractId":"notify"}])"),
         RecipeUse::store, "Filter does not satisfy its action contract"},
        {"approval of a contract that always asks",
         with_stages(R"([{"id":"a","capabilityId":"content.prepare_message","summary":"x","actionContractId":"prepare_message",
                          "approvalPolicy":"never"}])"),
         RecipeUse::store, "Prepare a message must always ask for approval"},
        {"no approval given asks every time",
         with_stages(R"([{"id":"a","capabilityId":"content.prepare_message","summary":"x","actionContractId":"prepare_message"}])"),
         RecipeUse::store, "passed"},
        {"message strategy not accepted",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x","actionContractId":"notify",
                          "messageStrategy":{"strategy":"fixed_message"}}])"),
         RecipeUse::store, "Notify me does not accept a message-generation strategy"},
        {"capability policy value",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x","capabilityPolicy":{"approvalMode":"yolo"}}])"),
         RecipeUse::store, "Choose a supported capability policy"},
        {"automatic side effects need rules",
         with_stages(R"([{"id":"a","capabilityId":"browser.interact","summary":"x","capabilityPolicy":{"approvalMode":"automatic","rules":{}}}])"),
         RecipeUse::store,
         "Use a website needs explicit automatic-action rules for its account, recipients, and allowed content."},
        {"automatic without side effects",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x","capabilityPolicy":{"approvalMode":"automatic"}}])"),
         RecipeUse::activate, "passed"},
        {"ai messages need a message action",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x","messageStrategy":{"strategy":"ai_generated"}}])"),
         RecipeUse::store, "AI-generated messages require a compatible message-preparation action"},
        {"unknown strategy checked without a contract",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x","messageStrategy":{"strategy":"AI_generated"}}])"),
         RecipeUse::store, "Choose a supported message-generation strategy"},
        {"pipeline",
         with_stages(R"([{"id":"a","capabilityId":"local.notify","summary":"x","executionPipeline":{"generate":"g",
                          "validate":"v","execute":" ","observe":"o","continueWith":"c"}}])"),
         RecipeUse::store, "Every action pipeline needs generate, validate, execute, observe, and continue contracts"},
        {"planned capability kept", with_stages(R"([{"id":"a","capabilityId":"email.read","summary":"x"}])"),
         RecipeUse::store, "passed"},
        {"planned capability activated", with_stages(R"([{"id":"a","capabilityId":"email.read","summary":"x"}])"),
         RecipeUse::activate, "Read email is planned and cannot be activated yet"},
        {"setup missing",
         with_stages(R"([{"id":"a","capabilityId":"browser.submit_form","summary":"x","implementation":{"configured":true}}])"),
         RecipeUse::activate, "Submit a form needs a connected service and completed setup before activation"},
        {"setup complete",
         with_stages(R"([{"id":"a","capabilityId":"browser.submit_form","summary":"x","implementation":{"configured":true}}])",
                     R"(,"connections":["p1"])"),
         RecipeUse::activate, "passed"},
        {"side effects without approval",
         with_stages(R"([{"id":"a","capabilityId":"browser.interact","summary":"x","approvalPolicy":"none"}])"),
         RecipeUse::activate, "Use a website needs an approval policy"},
        {"configuration state", recipe(R"({"configurationState":"finished"})"), RecipeUse::store,
         "Choose a supported responsibility configuration state"},
        {"phase without title", recipe(R"({"phases":[{"id":"p","title":"","summary":"s"}]})"), RecipeUse::store,
         "Every responsibility phase needs a unique id, title, and summary"},
        {"phase of an unknown stage", recipe(R"({"phases":[{"id":"p","title":"Look","summary":"s","stageIds":["open","gone"]}]})"),
         RecipeUse::store, "Look refers to an unknown internal action"},
        {"phase without stages", recipe(R"({"phases":[{"id":"p","title":"Look","summary":"s"}]})"), RecipeUse::store,
         "passed"},
        {"planned recipe kept", recipe(R"({"availabilityState":"planned"})"), RecipeUse::store, "passed"},
        {"planned recipe activated", recipe(R"({"availabilityState":"planned"})"), RecipeUse::activate,
         "This responsibility includes planned capabilities and cannot be activated yet"},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, which would otherwise point to the same line
        // for each row.
        SCOPED_TRACE(c.name);
        // EXPECT lets the loop go on after a mismatch, so one run shows each row that changed.
        EXPECT_EQ(outcome(c.recipe, c.use), c.expected);
    }
}

}  // namespace
}  // namespace tovik::workers
