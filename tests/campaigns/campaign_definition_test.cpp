// The campaign definition checker: which sentence a definition meets first, the checks
// that only activation adds, the credential screen over the whole document, and the
// normalized copy that every writer stores.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_definition.h"

namespace tovik::campaigns {
namespace {

using nlohmann::json;

// Builds small campaign definitions from nested JSON helpers and changes one part at a time to see
// which sentence the checker answers. The helpers stack: an assignment goes into a slot, slots go
// into a definition, and validate_campaign_definition takes the result with the saving or
// activating check. Where a definition has several faults, the expected sentence also fixes the
// order of the checks. The later tests compare the normalized copy whole and cover the readers of
// a definition: schedules, assigned workers and slot ids. Nothing is shared between tests.
json weekly() { return {{"kind", "weekly"}, {"weekdays", {1}}, {"time", "09:00"}, {"timezone", "Europe/Paris"}}; }

// Gives an assignment that passes both saving and activation, so that a case's own change is what
// gets refused. Each top-level key in the changes replaces the default value whole: passing
// decisions with only colour leaves neither goal nor approvalPolicy behind.
json assignment(json changes = json::object()) {
    json value = {{"id", "a1"},
                  {"workerId", "w1"},
                  {"taskKind", "custom"},
                  {"decisions", {{"goal", "Find a bike"}, {"approvalPolicy", "always_ask"}}}};
    // A null is stored as a value and does not remove the key, so a case with workerId set to
    // nullptr tests a null worker, not a missing one.
    for (auto& [key, change] : changes.items())
        value[key] = change;
    return value;
}

// The assignments are a separate parameter without a shape check, which lets a case pass a text
// where the list belongs. The default id is s1 for each call, so a case with two slots must change
// one id unless the clash is what it tests.
json slot(json assignments, json changes = json::object()) {
    json value = {{"id", "s1"}, {"title", "Mondays"}, {"schedule", weekly()}, {"assignments", std::move(assignments)}};
    for (auto& [key, change] : changes.items())
        value[key] = change;
    return value;
}

json with_slots(json slots) { return {{"slots", std::move(slots)}}; }

json many(std::size_t count, const auto& make) {
    json values = json::array();
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(make(i));
    return values;
}

// Ids run from s0 to s99 for 100 slots. They must differ, or the duplicate-id rule would refuse
// the list at a size the limit allows; the shared title does no harm, since titles may repeat.
json numbered_slots(std::size_t count) {
    return many(count, [](std::size_t i) { return slot(json::array(), {{"id", "s" + std::to_string(i)}}); });
}

// Each direction carries a decision, so the rule that a direction must change something leaves
// them alone and the size of the list is what the 50 and 51 cases measure.
json directions(std::size_t count) {
    return many(count, [](std::size_t i) {
        return json{{"id", "d" + std::to_string(i)}, {"label", "Direction"}, {"decisions", {{"goal", "Other"}}}};
    });
}

TEST(CampaignDefinition, EachProblemMeetsItsSentenceInTheCheckingOrder) {
    struct Case {
        const char* name;
        json definition;
        DefinitionCheck check;
        std::string sentence;  // empty: accepted
    };
    const auto saving = DefinitionCheck::saving;
    const auto activating = DefinitionCheck::activating;
    // Some rows mark an edge from both sides, such as 100 and 101 slots, or run one definition
    // under both checks, as with the monthly schedule. A row with more than one fault pins the
    // order: "Bearer abc" is neither free of credentials nor an object, and the credential
    // sentence wins. Slot ids are compared after trimming, so " s1 " clashes with s1, while
    // dependencies are compared as written, so " a2" does not find a2.
    const Case cases[] = {
        {"a bearer text is screened before its shape", "Bearer abc", saving,
         "Remove passwords, API keys, and tokens from the campaign"},
        {"a key holding token anywhere", {{"slots", json::array()}, {"sharedDecisions", {{"maxTokens", 5}}}}, saving,
         "Campaigns cannot store credentials (campaign.sharedDecisions.maxTokens)"},
        {"an sk- word of 13 bytes", with_slots(json::array({slot(json::array(), {{"title", "sk-0123456789"}})})),
         saving, "Remove passwords, API keys, and tokens from the campaign"},
        {"an sk- word of 12 bytes", with_slots(json::array({slot(json::array(), {{"title", "sk-012345678"}})})),
         saving, ""},
        {"not an object", json::array(), saving, "A campaign must have a structured definition"},
        {"no slots", json::object(), saving, "A campaign needs scheduled slots"},
        {"100 slots", with_slots(numbered_slots(100)), saving, ""},
        {"101 slots", with_slots(numbered_slots(101)), saving, "Keep a campaign to 100 scheduled slots or fewer"},
        {"empty slots saved", with_slots(json::array()), saving, ""},
        {"empty slots activated", with_slots(json::array()), activating,
         "Add at least one scheduled campaign slot before activation"},
        {"a slot that is no object", with_slots(json::array({5})), saving, "Each campaign slot must be structured"},
        {"slot ids equal once trimmed",
         with_slots(json::array({slot(json::array()), slot(json::array(), {{"id", " s1 "}})})), saving,
         "Each campaign slot needs a unique name"},
        {"two slots of one title", with_slots(json::array({slot(json::array()), slot(json::array(), {{"id", "s2"}})})),
         saving, ""},
        {"no schedule", with_slots(json::array({slot(json::array(), {{"schedule", nullptr}})})), saving,
         "Each campaign slot needs a schedule"},
        {"a capitalised kind", with_slots(json::array({slot(json::array(), {{"schedule", {{"kind", "Weekly"}}}})})),
         saving, "Choose a supported schedule for each campaign slot"},
        {"monthly saved", with_slots(json::array({slot(json::array({assignment()}), {{"schedule", {{"kind", "monthly"}}}})})),
         saving, ""},
        {"monthly activated",
         with_slots(json::array({slot(json::array({assignment()}), {{"schedule", {{"kind", "monthly"}}}})})),
         activating, "Choose a supported exact schedule before activating this Campaign"},
        {"manual activated", with_slots(json::array({slot(json::array({assignment()}), {{"schedule", {{"kind", "manual"}}}})})),
         activating, ""},
        {"a bad zone only matters on activation",
         with_slots(json::array({slot(json::array({assignment()}),
                                      {{"schedule", {{"kind", "daily"}, {"time", "09:00"}, {"timezone", "Mars/Base"}}}})})),
         activating, "Choose a valid timezone"},
        {"a Task list that is no array", with_slots(json::array({slot("x")})), saving,
         "Each campaign slot needs a Task list"},
        {"no Task on activation", with_slots(json::array({slot(json::array(), {{"title", "  Mondays  "}})})),
         activating, "Add a Task to Mondays"},
        {"an assignment that is no object", with_slots(json::array({slot(json::array({1}))})), saving,
         "Each Task assignment must be structured"},
        {"two assignments of one id", with_slots(json::array({slot(json::array({assignment(), assignment()}))})),
         saving, "Each Task assignment needs a unique name"},
        {"custom fields on a marketing assignment",
         with_slots(json::array({slot(json::array({assignment(
             {{"taskKind", "marketing"},
              {"decisions", json::object()},
              {"customFields", json::array({{{"id", "size"}, {"label", "Size"}, {"fieldType", "text"}}})}})}))})),
         saving, "Only a custom Task assignment may add custom decisions"},
        {"a custom field answered on a custom assignment",
         with_slots(json::array({slot(json::array({assignment(
             {{"decisions", {{"size", "M"}}},
              {"customFields", json::array({{{"id", "size"}, {"label", "Size"}, {"fieldType", "text"}}})}})}))})),
         saving, ""},
        {"a decision outside the kind", with_slots(json::array({slot(json::array({assignment({{"decisions", {{"colour", "red"}}}})}))})),
         saving, "An assignment contains a decision outside its Task type"},
        {"decisions that are null", with_slots(json::array({slot(json::array({assignment({{"decisions", nullptr}})}))})),
         saving, "Campaign decisions must be structured"},
        {"an unknown kind", with_slots(json::array({slot(json::array({assignment({{"taskKind", "travel"}})}))})), saving,
         "Choose a supported Task type"},
        {"a blank required decision on activation",
         with_slots(json::array({slot(json::array({assignment({{"decisions", {{"goal", "   "}, {"approvalPolicy", "x"}}}})}))})),
         activating, "Complete What this assignment should accomplish before activating this campaign"},
        {"an empty list for a required decision",
         with_slots(json::array({slot(json::array({assignment({{"decisions", {{"goal", "x"}, {"approvalPolicy", json::array()}}}})}))})),
         activating, "Complete What must wait for approval before activating this campaign"},
        {"false fills a required decision",
         with_slots(json::array({slot(json::array({assignment({{"decisions", {{"goal", "x"}, {"approvalPolicy", false}}}})}))})),
         activating, ""},
        {"50 directions", with_slots(json::array({slot(json::array({assignment({{"decisionVariants", directions(50)}})}))})),
         saving, ""},
        {"51 directions", with_slots(json::array({slot(json::array({assignment({{"decisionVariants", directions(51)}})}))})),
         saving, "Keep each Task to 50 Campaign directions or fewer"},
        {"a direction that is no object",
         with_slots(json::array({slot(json::array({assignment({{"decisionVariants", json::array({"x"})}})}))})), saving,
         "Each Campaign direction must be structured"},
        {"a direction without a label",
         with_slots(json::array({slot(json::array({assignment({{"decisionVariants", json::array({{{"id", "d"}}})}})}))})),
         saving, "Each Campaign direction needs a unique name"},
        {"the third direction changes nothing",
         with_slots(json::array({slot(json::array({assignment(
             {{"decisionVariants", [] {
                   // These two, d0 and d1, each have a decision; the added d9 has none. The
                   // sentence counts from one, so the fault at index 2 is reported as direction 3.
                   json values = directions(2);
                   values.push_back({{"id", "d9"}, {"label", "Same"}});
                   return values;
               }()}})}))})),
         saving, "Add at least one change to Campaign direction 3"},
        {"no worker saved", with_slots(json::array({slot(json::array({assignment({{"workerId", nullptr}})}))})), saving,
         ""},
        {"no worker activated", with_slots(json::array({slot(json::array({assignment({{"workerId", nullptr}})}))})),
         activating, "Choose an existing Task for each assignment in Mondays"},
        {"dependencies that are a text", with_slots(json::array({slot(json::array({assignment({{"dependsOn", "a2"}})}))})),
         saving, "Choose dependencies from the Tasks in this part"},
        {"a dependency that is a number", with_slots(json::array({slot(json::array({assignment({{"dependsOn", {1}}})}))})),
         saving, "Each dependency needs a Task assignment ID"},
        {"a dependency on itself", with_slots(json::array({slot(json::array({assignment({{"dependsOn", {"a1"}}})}))})),
         saving, "Task dependencies must reference another Task in the same scheduled part"},
        {"a dependency with spaces", with_slots(json::array({slot(json::array({assignment({{"dependsOn", {" a2"}}}),
                                                                            assignment({{"id", "a2"}})}))})),
         saving, "Task dependencies must reference another Task in the same scheduled part"},
        {"a dependency on a later assignment",
         with_slots(json::array({slot(json::array({assignment({{"dependsOn", {"a2"}}}), assignment({{"id", "a2"}})}))})),
         saving, ""},
        {"two assignments waiting on each other",
         with_slots(json::array({slot(json::array({assignment({{"dependsOn", {"a2"}}}),
                                                   assignment({{"id", "a2"}, {"dependsOn", {"a1"}}})}))})),
         saving, "Task dependencies cannot form a loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = validate_campaign_definition(c.definition, c.check);
        // An accepted row can stream error() because gtest evaluates the streamed part only when
        // the expectation fails. A refused row does the reverse: the text accepted stands in when
        // the checker let the definition through, so error() is not called on a success.
        if (c.sentence.empty())
            EXPECT_TRUE(checked) << checked.error();
        else
            EXPECT_EQ(checked ? std::string("accepted") : checked.error(), c.sentence);
    }
}

TEST(CampaignDefinition, TheNormalizedCopyKeepsOnlyKnownKeysWithTrimmedNames) {
    // Each of these levels has a key that the checker does not keep: name at the top, extra in the
    // slot, unknown in the assignment and x in the direction. The schedule differs, as its note
    // comes through.
    json input = {{"name", "dropped"},
                  {"summary", "  kept as written  "},
                  {"slots", json::array({{{"id", " s1 "},
                                          {"title", " Mondays "},
                                          {"extra", 1},
                                          {"inheritDefaults", "yes"},
                                          {"schedule", {{"kind", "manual"}, {"note", "kept"}}},
                                          {"assignments", json::array({{{"id", " a1 "},
                                                                        {"workerId", " w1 "},
                                                                        {"taskKind", "custom"},
                                                                        {"decisions", {{"goal", "x"}}},
                                                                        {"decisionVariants",
                                                                         json::array({{{"id", " d1 "},
                                                                                       {"label", " Bold "},
                                                                                       {"decisions", {{"goal", "y"}}},
                                                                                       {"x", 1}}})},
                                                                        {"unknown", true}}})}}})}};
    auto normalized = validate_campaign_definition(input, DefinitionCheck::saving);
    ASSERT_TRUE(normalized) << normalized.error();
    // Trimming reaches the ids, the title and the label, while workerId keeps its spaces. Missing
    // parts are filled in: sharedDecisions becomes an empty object, customFields and dependsOn
    // empty arrays. inheritDefaults comes out as true although the input holds the text yes, so a
    // value that is not a boolean does not survive here.
    const json expected = {
        {"slots",
         json::array({{{"id", "s1"},
                       {"title", "Mondays"},
                       {"schedule", {{"kind", "manual"}, {"note", "kept"}}},
                       {"inheritDefaults", true},
                       {"assignments",
                        json::array({{{"id", "a1"},
                                      {"workerId", " w1 "},
                                      {"taskKind", "custom"},
                                      {"decisions", {{"goal", "x"}}},
                                      {"decisionVariants",
                                       json::array({{{"id", "d1"}, {"label", "Bold"}, {"decisions", {{"goal", "y"}}}}})},
                                      {"customFields", json::array()},
                                      {"dependsOn", json::array()}}})}}})},
        {"summary", "  kept as written  "},
        {"sharedDecisions", json::object()}};
    // Compares the whole value, so an extra or missing key fails at whatever depth; the order of
    // keys inside an object does not count.
    EXPECT_EQ(*normalized, expected);
}

TEST(CampaignDefinition, ScheduleReadingForTheRulesFillsTheZoneAndRefusesTheUnexact) {
    auto read = read_campaign_schedule({{"kind", "daily"}, {"time", "09:00"}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->type, "daily");
    // The kind moves to the type field and is left out of the configuration. The text is compared
    // byte for byte, so the order of its keys counts here.
    EXPECT_EQ(read->configuration, R"({"time":"09:00","timezone":"UTC"})");
    struct Case {
        json schedule;
        const char* sentence;
    };
    // The rows go from the outside in: a value that is no object, an object without a kind, a kind
    // that cannot be scheduled exactly, and a supported kind with an impossible time. Monthly is
    // refused here as at activation, though saving accepts it.
    for (const Case& c : {Case{5, "Campaign schedule is missing"},
                          Case{{{"time", "09:00"}}, "Campaign schedule type is missing"},
                          Case{{{"kind", "monthly"}}, "Choose a supported exact schedule before activating this Campaign"},
                          Case{{{"kind", "daily"}, {"time", "25:00"}}, "Choose a valid time"}}) {
        SCOPED_TRACE(c.schedule.dump());
        auto refused = read_campaign_schedule(c.schedule);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.sentence);
    }
}

TEST(CampaignDefinition, WorkerMatchingAndSlotIdsReadOnlyTexts) {
    // The first slot has a number as its worker, the second a number as its id and no assignments,
    // the third a text for assignments and no id. A reader must step over all this to reach slot
    // b.
    json program = {{"definition",
                     {{"slots", json::array({{{"id", "a"}, {"assignments", json::array({{{"workerId", 12}}})}},
                                             {{"id", 5}},
                                             {{"assignments", "none"}},
                                             {{"id", "b"}, {"assignments", json::array({{{"workerId", "w2"}}})}}})}}}};
    // The stored 12 is a number, so it does not match the text 12; no conversion takes place.
    EXPECT_FALSE(campaign_assigns_worker(program, "12"));
    EXPECT_TRUE(campaign_assigns_worker(program, "w2"));
    EXPECT_FALSE(campaign_assigns_worker(json::object(), "w2"));
    // Slot a stays in the list in spite of its unusable worker, because only the id is read; the
    // number 5 and the missing id are skipped.
    EXPECT_EQ(definition_slot_ids(program["definition"]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(find_campaign_slot(program["definition"], "b").value()["id"], "b");
    // The slot with the number 5 as its id cannot be found by the text 5, in step with the id list
    // above.
    EXPECT_FALSE(find_campaign_slot(program["definition"], "5"));
}

}  // namespace
}  // namespace tovik::campaigns
