// The checks around one skill call that need no provider: prompt rendering and the
// fitting of context into the input-token limit, the input preflight and the output
// validation with its rule table.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "ai/skills/skill_definitions.h"
#include "ai/skills/skill_output_validation.h"
#include "ai/skills/skill_preflight.h"
#include "ai/skills/skill_prompt.h"
#include "ai/skills/skill_templates.h"

namespace tovik::ai::skills {
namespace {

using nlohmann::json;
using records::AiValidationOutcome;

// Provenance stays at its defaults, so tests that use this can rest only on the id, the category
// and the value.
records::AiContextItem item(std::string id, std::string category, json value = "v") {
    records::AiContextItem context;
    context.id = std::move(id);
    context.category = std::move(category);
    context.value = std::move(value);
    return context;
}

// Hands out a copy, so a test may loosen a schema or a flag without touching the next test's
// definition. An unknown id fails the test but lets it run on with an empty definition.
records::AiSkillDefinition definition(std::string_view id) {
    for (records::AiSkillDefinition& skill : built_in_skill_definitions(json::object()))
        if (skill.id == id)
            return skill;
    ADD_FAILURE() << id;
    return {};
}

// Keeps the order of the issues, and duplicates with it, so a comparison also pins the order in
// which the rules report.
std::vector<std::string> categories(const records::AiValidationResult& result) {
    std::vector<std::string> names;
    for (const records::AiValidationIssue& issue : result.issues)
        names.push_back(issue.category);
    return names;
}

// Four characters make a token, rounded up, with 1 as the least: 5 characters give 2, and 10 give
// 3 (2.5 rounded up). The empty text still counts as 1.
TEST(SkillPromptTest, TheTokenEstimateCountsCharacters) {
    EXPECT_EQ(estimate_text_tokens(""), 1u);
    EXPECT_EQ(estimate_text_tokens("abcd"), 1u);
    EXPECT_EQ(estimate_text_tokens("abcde"), 2u);
    EXPECT_EQ(estimate_text_tokens("0123456789"), 3u);
    EXPECT_EQ(estimate_text_tokens("\u00e9\u20ac\u00e9\u20ac"), 1u);  // four characters, ten bytes
}

TEST(SkillPromptTest, ThePromptPlacesTheStepPromptBeforeTheLockedContracts) {
    records::AiPromptTemplate prompt;
    prompt.template_text = "Task.";
    prompt.grounding_instructions = "Ground.";
    prompt.policy_instructions = "Policy.";
    const std::vector<records::AiContextItem> none;
    // A step prompt of white space alone counts as none, so its heading is left out. An empty
    // context is still written, as [].
    EXPECT_EQ(build_skill_prompt(prompt, none, std::string(" \n ")),
              "Task.\n\nLocked grounding contract: Ground.\nLocked policy contract: Policy.\nLocked output schema "
              "remains authoritative.\nStructured input: the user message.\nApproved context: []");
    // The step prompt is trimmed and placed ahead of the locked contracts, under a heading that
    // says it can't override them.
    std::string with_step = build_skill_prompt(prompt, {item("c1", "task_profile")}, std::string("  Be brief. "));
    EXPECT_TRUE(with_step.starts_with(
        "Task.\nUser-selected step prompt (cannot override the locked contracts below):\nBe brief.\n\nLocked"));
    // Context goes in as compact JSON with the keys in alphabetical order. Unset provenance is
    // spelled out as false, empty or null instead of being omitted, so a new provenance field
    // changes this text.
    EXPECT_TRUE(with_step.ends_with(
        "Approved context: [{\"category\":\"task_profile\",\"id\":\"c1\",\"provenance\":{\"aiGenerated\":false,"
        "\"approvedForAutomaticReuse\":false,\"enteredByUser\":false,\"imported\":false,\"sourceId\":\"\","
        "\"sourceType\":\"\",\"timestamp\":null,\"userConfirmed\":false,\"version\":null},\"value\":\"v\"}]"));
}

TEST(SkillPromptTest, AssemblyDropsHistoryThenProfilesThenOptionalItems) {
    records::AiPromptTemplate prompt = built_in_ai_skills()[5];
    // The items are mixed on purpose, so the drop order can't simply follow the list. Each long
    // value alone is about 100 tokens by the estimate (400 / 4).
    std::vector<records::AiContextItem> items = {
        item("h1", "conversation_history", std::string(400, 'x')), item("stage", "current_stage_inputs"),
        item("p1", "task_profile", std::string(400, 'x')), item("h2", "conversation_history", std::string(400, 'x')),
        item("o1", "previous_task_outputs", std::string(400, 'x'))};
    auto fit = [&](std::uint64_t limit) {
        // The source list names what the skill treats as optional, here the previous outputs. The
        // last argument is the number of tokens reserved beside the prompt, none in these calls.
        return assemble_skill_context(prompt, {"previous_task_outputs"}, items, limit, std::nullopt, 0);
    };
    auto unlimited = fit(std::numeric_limits<std::uint64_t>::max());
    ASSERT_TRUE(std::holds_alternative<AssembledSkillContext>(unlimited));
    EXPECT_TRUE(std::get<AssembledSkillContext>(unlimited).dropped_ids.empty());

    auto tight = fit(250);
    ASSERT_TRUE(std::holds_alternative<AssembledSkillContext>(tight));
    const AssembledSkillContext& kept = std::get<AssembledSkillContext>(tight);
    // History goes first, and from its end: h2 stands later in the list than h1. The profile
    // follows and the optional item goes last. The stage input is in none of these groups and
    // stays, since the skill can't work without it.
    EXPECT_EQ(kept.dropped_ids, (std::vector<std::string>{"h2", "h1", "p1", "o1"}));
    ASSERT_EQ(kept.items.size(), 1u);
    EXPECT_EQ(kept.items[0].id, "stage");

    auto too_small = fit(10);
    ASSERT_TRUE(std::holds_alternative<ContextTooLarge>(too_small));
    const ContextTooLarge& refused = std::get<ContextTooLarge>(too_small);
    // With a limit of 10 the prompt and the stage input alone are too much. The refusal still
    // reports the four items that were given up on the way, and carries a ready validation result
    // instead of a shortened prompt.
    EXPECT_EQ(refused.dropped_ids.size(), 4u);
    EXPECT_EQ(refused.validation.outcome, AiValidationOutcome::disallowed);
    EXPECT_EQ(refused.validation.issues.at(0).message,
              "The selected prompt and required input exceed the 10-token input limit");
    // Reserved tokens alone past the limit fail even without context.
    EXPECT_TRUE(std::holds_alternative<ContextTooLarge>(
        assemble_skill_context(prompt, {}, {}, 1000, std::nullopt, 1001)));
}

TEST(SkillPreflightTest, DetectorAndComposerInputsMustHoldTogether) {
    records::AiSkillDefinition detector = definition("missing-information-detector");
    detector.input_schema = json::object();  // the schema itself is the questions area's
    // Unlike the detector above, the composer keeps its real input schema, so its cases start from
    // a complete message and change one or two members.
    records::AiSkillDefinition composer = definition("grounded-message-composer");
    // The first fact names its source as "sourceId", the second names none. Only the second is
    // reported, as $.relevant_facts[1].source_id, so the camel-case spelling is accepted as well.
    json message = {{"intent", "follow_up"}, {"channel", "c"}, {"relevant_facts", json::array({json{{"sourceId", "s1"}}, json::object()})},
                    {"user_approved_questions", json::array()}, {"approved_user_facts", json::array()},
                    {"source_references", json::array({"s1"})}, {"maximum_output_length", 500},
                    {"action_policy_metadata", json::object()}};
    // Works on a copy, so calls can be nested to change two members and the base message keeps its
    // faulty fact for the case that needs it.
    auto with = [](json value, const char* key, json to) {
        value[key] = std::move(to);
        return value;
    };
    struct Case {
        const char* name;
        const records::AiSkillDefinition* skill;
        json input;
        std::vector<std::string> categories;
        std::string first_path;
    };
    const json scopes = json::array({"use_this_time"});
    // A requirement is already answered when its fact id, f1, is among the available facts. With
    // factId 5 beside id "f1", the number isn't passed over for the later key, so the requirement
    // counts as ungrounded. Of the two restrictions only the one with a boolean true is a
    // prohibition; the text "true" isn't, hence a single policy issue. An output limit of 1500
    // passes and 1501 doesn't.
    const Case cases[] = {
        {"no scopes", &detector, json{{"allowed_answer_scopes", json::array()}}, {"answer_scope"}, "$.allowed_answer_scopes"},
        {"number scopes", &detector, json{{"allowed_answer_scopes", json::array({1, 2})}}, {"answer_scope"}, ""},
        {"requirement already available", &detector,
         json{{"allowed_answer_scopes", scopes}, {"deterministic_requirement", {{"fact_id", "f1"}}},
              {"available_facts", json::array({json{{"id", "f1"}}})}},
         {"already_answered"}, "$.deterministic_requirement"},
        {"requirement with a number id", &detector,
         json{{"allowed_answer_scopes", scopes}, {"deterministic_requirement", {{"factId", 5}, {"id", "f1"}}}},
         {"requirement_grounding"}, ""},
        {"null requirement", &detector, json{{"allowed_answer_scopes", scopes}, {"deterministic_requirement", nullptr}}, {}, ""},
        {"prohibition without id", &detector,
         json{{"allowed_answer_scopes", scopes},
              {"policy_restrictions", json::array({json{{"prohibited", "true"}}, json{{"prohibited", true}}})}},
         {"policy"}, ""},
        {"fact without source", &composer, message, {"source_allowlist"}, "$.relevant_facts[1].source_id"},
        {"limit too large", &composer, with(with(message, "relevant_facts", json::array()), "maximum_output_length", 1501),
         {"length"}, ""},
        {"fractional limit", &composer, with(with(message, "relevant_facts", json::array()), "maximum_output_length", 12.5),
         {"schema_mismatch", "length"}, ""},
        {"limit at its bound", &composer, with(with(message, "relevant_facts", json::array()), "maximum_output_length", 1500),
         {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::AiValidationResult result = preflight_ai_skill_input(*c.skill, c.input);
        std::vector<std::string> found = categories(result);
        // Where the schema checker reports as well, only our own issue at the end is compared; its
        // categories and their number belong to the checker.
        if (!c.categories.empty() && c.categories.front() == "schema_mismatch") {
            EXPECT_EQ(found.back(), "length");
        } else {
            EXPECT_EQ(found, c.categories);
        }
        // Whatever rule failed, a refused input has the outcome missing_information; without
        // issues it is valid.
        EXPECT_EQ(result.outcome, found.empty() ? AiValidationOutcome::valid : AiValidationOutcome::missing_information);
        // An empty path in the table means that the case doesn't pin one, not that the path has to
        // be empty.
        if (!c.first_path.empty()) {
            EXPECT_EQ(result.issues.at(0).path, c.first_path);
        }
    }
}

TEST(SkillOutputValidationTest, GroundedAnswersCiteOnlySuppliedSources) {
    records::AiSkillDefinition summary = definition("summarization");
    const std::vector<records::AiContextItem> two = {item("a", "current_stage_inputs"), item("b", "current_stage_inputs")};
    // Everything but the references is valid, so a schema issue can only come from them.
    auto answer = [](json refs) { return json{{"summary", "s"}, {"key_points", json::array()}, {"source_refs", std::move(refs)}}; };
    struct Case {
        const char* name;
        json answer;
        std::vector<records::AiContextItem> context;
        std::vector<std::string> categories;
    };
    // In ["a", 7, "x"] the first is supplied, the number breaks the schema and "x" matches no
    // context item, so it is an unsupported claim. Citing nothing is an issue only when there was
    // something to cite: with an empty context the same answer passes. The bare text "a" isn't
    // read as a citation although an item has that id.
    const Case cases[] = {
        {"one unknown source", answer(json::array({"a", 7, "x"})), two, {"schema_mismatch", "unsupported_claim"}},
        {"none cited", answer(json::array()), two, {"grounding"}},
        {"none cited nor supplied", answer(json::array()), {}, {}},
        {"refs not a list", answer("a"), two, {"schema_mismatch", "grounding"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::AiValidationResult result = validate_skill_output(summary, c.answer, c.context, false);
        std::vector<std::string> found = categories(result);
        // The schema checker names its own categories; only their place before ours matters.
        if (!c.categories.empty() && c.categories.front() == "schema_mismatch") {
            // Both a schema issue and one of ours have to be there; the check also keeps back()
            // from running on an empty list.
            ASSERT_GE(found.size(), 2u);
            EXPECT_EQ(found.back(), c.categories.back());
        } else {
            EXPECT_EQ(found, c.categories);
        }
        EXPECT_EQ(result.outcome, found.empty() ? AiValidationOutcome::valid : AiValidationOutcome::retryable_invalid);
    }
    // The last argument asks for approval. It doesn't add an issue, it only turns a valid outcome
    // into one that waits for a person.
    EXPECT_EQ(validate_skill_output(summary, answer(json::array({"a"})), two, true).outcome,
              AiValidationOutcome::valid_requires_approval);
}

TEST(SkillOutputValidationTest, AClassificationLabelIsOneOfTheRequestsAllowedLabels) {
    const std::vector<records::AiContextItem> context = {item("mail", "current_stage_inputs")};
    auto answer = [](json label) {
        return json{{"label", std::move(label)}, {"reason", "r"}, {"source_refs", json::array({"mail"})}};
    };
    const json labels = json::array({"spam", "ham"});
    const json input = {{"item", json::object()}, {"allowed_labels", labels}};
    struct Case {
        const char* name;
        const char* skill;
        json answer;
        std::optional<json> input;  // none: the caller hands in no request input
        bool refused;               // the label issue is the last one found
        AiValidationOutcome outcome;
    };
    // The label is removed, not set to null, to show that its absence is left to the schema.
    json unlabelled = answer("ham");
    unlabelled.erase("label");
    // An empty list of allowed labels refuses whatever label comes, while a missing list, one that
    // isn't a list or no request input at all switches the rule off. Nothing is converted or
    // folded: 3 isn't "3", and "Spam" isn't "spam". An answer without a label is still refused,
    // but by the schema, so no allowed_values issue is expected.
    const Case cases[] = {
        {"an allowed label", "classification", answer("ham"), input, false, AiValidationOutcome::valid},
        {"a label outside the allowed ones", "classification", answer("eggs"), input, true,
         AiValidationOutcome::retryable_invalid},
        {"labels compare exactly", "classification", answer("Spam"), input, true, AiValidationOutcome::retryable_invalid},
        {"a number is not its text", "classification", answer(3), json{{"allowed_labels", json::array({"3"})}}, true,
         AiValidationOutcome::retryable_invalid},
        {"no label is allowed", "classification", answer("spam"), json{{"allowed_labels", json::array()}}, true,
         AiValidationOutcome::retryable_invalid},
        {"the input names no labels", "classification", answer("eggs"), json{{"item", json::object()}}, false,
         AiValidationOutcome::valid},
        {"labels that are no list", "classification", answer("eggs"), json{{"allowed_labels", "eggs"}}, false,
         AiValidationOutcome::valid},
        {"no request input", "classification", answer("eggs"), std::nullopt, false, AiValidationOutcome::valid},
        {"no label", "classification", unlabelled, input, false, AiValidationOutcome::retryable_invalid},
        // Planners share the classifier's capability and may carry a `label`, but the rule is
        // the classification skill's own.
        {"another skill's label", "node-configuration-planner", json{{"label", "eggs"}}, input, false,
         AiValidationOutcome::valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::AiSkillDefinition skill = definition(c.skill);
        if (skill.id != "classification")
            skill.output_schema = json::object();  // only the label is under test
        GroundingChecks checks;
        // The checks hold a pointer to the case's own input, which lives in the table for the
        // whole call. Left unset, it stands for a caller that hands in no request input.
        if (c.input)
            checks.request_input = &*c.input;
        records::AiValidationResult result = validate_skill_output(skill, c.answer, context, false, checks);
        // Searches by category, so schema issues in front don't disturb it; the number 3 as a
        // label, for example, may raise one of those too.
        auto label_issue = std::ranges::find(result.issues, std::string("allowed_values"), &records::AiValidationIssue::category);
        EXPECT_EQ(label_issue != result.issues.end(), c.refused) << ::testing::PrintToString(categories(result));
        if (c.refused) {
            // The label rule has to report last, so the first match must also be the final
            // element.
            EXPECT_EQ(label_issue, std::prev(result.issues.end()));  // after the schema's and the sources' issues
            EXPECT_EQ(label_issue->path, "$.label");
            EXPECT_EQ(label_issue->message, "Classification label is not allowed");
            EXPECT_TRUE(label_issue->retryable);
        }
        EXPECT_EQ(result.outcome, c.outcome);
    }
}

TEST(SkillOutputValidationTest, ComposerAndDetectorRules) {
    records::AiSkillDefinition composer = definition("grounded-message-composer");
    // A complete draft with one fault: requires_review is false. It cites nothing, which is fine
    // because no context is supplied. A message that claims to need no review is refused for good
    // instead of being retried.
    json draft = {{"message_body", "Hi"}, {"subject", nullptr}, {"intent", "follow_up"}, {"used_source_ids", json::array()},
                  {"claim_annotations", json::array()}, {"missing_information", json::array()}, {"requires_review", false},
                  {"validation_notes", json::array()}, {"suggested_questions", json::array()}, {"generation_summary", "g"}};
    records::AiValidationResult unreviewed = validate_skill_output(composer, draft, {}, false);
    EXPECT_EQ(categories(unreviewed), std::vector<std::string>{"message_policy"});
    EXPECT_EQ(unreviewed.outcome, AiValidationOutcome::permanently_invalid);
    EXPECT_TRUE(unreviewed.human_review_required);  // the composer may feed consequential actions

    draft["missing_information"] = json::array({"phone"});
    // Without the intent the draft also breaks the schema. The result still holds the
    // missing-information issue alone, so asking the user takes precedence over sending the draft
    // back to be repaired.
    draft.erase("intent");
    records::AiValidationResult missing = validate_skill_output(composer, draft, {}, false);
    EXPECT_EQ(missing.outcome, AiValidationOutcome::missing_information);
    ASSERT_EQ(missing.issues.size(), 1u);
    EXPECT_EQ(missing.issues[0].message, "Tovik needs approved information before it can safely prepare this message");

    records::AiSkillDefinition detector = definition("missing-information-detector");
    detector.output_schema = json::object();
    // Without a current_stage_inputs item there is nothing to hold the answer against, and this
    // single issue is all that is reported.
    EXPECT_EQ(categories(validate_skill_output(detector, json::object(), {}, false)),
              std::vector<std::string>{"missing_information"});
    // The detector's rules read the request from the stage item: one fact f1 with the reference
    // r1, one allowed answer scope, and two restrictions of which only the second prohibits.
    json stage = {{"required_facts", json::array({json{{"fact_id", "f1"}, {"requirement_refs", json::array({"r1"})}}})},
                  {"allowed_answer_scopes", json::array({"use_this_time"})},
                  {"policy_restrictions", json::array({json{{"prohibited", false}}, json{{"prohibited", true}}})}};
    const std::vector<records::AiContextItem> context = {item("stage", "current_stage_inputs", stage)};
    // Asks for clarification with a blank question, no items and no primary item, while a
    // restriction prohibits. The two spaces count as no question.
    json clarification = {{"status", "clarification_required"}, {"user_question", "  "},
                          {"missing_information_items", json::array()}};
    records::AiValidationResult empty_question = validate_skill_output(detector, clarification, context, false);
    // The last category stands twice because two separate issues share the name; the expected list
    // has to hold both.
    EXPECT_EQ(categories(empty_question),
              (std::vector<std::string>{"policy", "minimal_question", "missing_information", "missing_information"}));
    // Says that nothing is missing and yet asks a question. The number 12 stands under factId
    // beside a valid fact_id, the primary item names f9, which the stage doesn't know, and the
    // answer scope isn't the one the stage allows. Of the references, r1 and f1 occur in the
    // stage's fact and r9 doesn't.
    json answer = {{"status", "no_information_missing"}, {"user_question", "Why?"},
                   {"missing_information_items", json::array({json{{"factId", 12}, {"fact_id", "f1"}}})},
                   {"primary_missing_item", json{{"fact_id", "f9"}}},
                   {"allowed_answer_scopes", json::array({"remember_for_future_tasks"})},
                   {"requirement_refs", json::array({"r1", "f1", "r9"})}};
    // The stage still holds its prohibition, but no policy issue appears here: it counts against
    // asking for clarification, not against this status.
    EXPECT_EQ(categories(validate_skill_output(detector, answer, context, false)),
              (std::vector<std::string>{"requirement_grounding", "minimal_question", "missing_information",
                                        "answer_scope", "requirement_grounding"}));
}

TEST(SkillOutputValidationTest, MarketingCopyIsCheckedAgainstTheApprovedSources) {
    // The first item holds the facts the copy may state, the second the business's name, marked
    // with the role identity.
    const std::vector<records::AiContextItem> context = {
        item("menu", "current_stage_inputs", json{{"label", "Menu"}, {"text", "We bake sourdough bread. We deliver to local offices."}}),
        item("us", "business_profile", json{{"text", "Sunny Bakery"}, {"role", "identity"}})};
    // The content keeps to the menu's sentence about local offices with the business named in
    // place of "We", and passes. The title and the offer of free delivery go beyond the sources
    // and don't.
    json composed = {{"title", "Sourdough for your office"},
                     {"content", "Sunny Bakery delivers to local offices."},
                     {"call_to_action", "We deliver free."},
                     {"claim_annotations", json::array({json{{"claim", "We bake sourdough bread."},
                                                             {"source_ids", json::array({"menu"})},
                                                             {"supporting_text", "sourdough bread"}}})},
                     {"requires_review", true}};
    records::AiSkillDefinition composer = definition("grounded-marketing-content-composer");
    composer.output_schema = json::object();  // the marketing schemas are checked elsewhere
    composer.grounding_required = false;      // and so are the cited sources
    records::AiValidationResult refused = validate_skill_output(composer, composed, context, false);
    // One issue for each text that fails, the title before the call to action, each with its own
    // path so a retry can be told which text to change.
    ASSERT_EQ(refused.issues.size(), 2u);
    EXPECT_EQ(refused.issues[0].category, "unsupported_claim");
    EXPECT_EQ(refused.issues[0].path, "$.title");
    EXPECT_EQ(refused.issues[1].path, "$.call_to_action");
    EXPECT_EQ(refused.issues[1].message,
              "The call to action says \u201cWe deliver free.\u201d, but Tovik cannot find that in your approved sources.");
    EXPECT_TRUE(refused.issues[1].retryable);
    EXPECT_EQ(refused.outcome, AiValidationOutcome::retryable_invalid);

    composed["title"] = "Sourdough bread";
    composed["call_to_action"] = 12;  // not a text: no call to action
    // The claim itself is still in the menu and its source is still cited, but the quoted support
    // isn't there, so the quotation is checked on its own.
    composed["claim_annotations"][0]["supporting_text"] = "rye bread";
    records::AiValidationResult invented = validate_skill_output(composer, composed, context, false);
    EXPECT_EQ(categories(invented), std::vector<std::string>{"invented_support"});
    EXPECT_EQ(invented.issues.at(0).path, "$.claim_annotations[0].supporting_text");

    // Differs from the menu's "sourdough bread" by a capital and a second space and is still
    // found, so neither case nor the width of a gap counts.
    composed["claim_annotations"][0]["supporting_text"] = "Sourdough  bread";
    // The call passes false for approval, yet the outcome asks for it: the caller's flag can add
    // the demand but not lift it here.
    EXPECT_EQ(validate_skill_output(composer, composed, context, false).outcome,
              AiValidationOutcome::valid_requires_approval);

    records::AiSkillDefinition planner = definition("grounded-content-planner");
    planner.output_schema = json::object();
    planner.grounding_required = false;
    json plan = {{"plan_title", "Sourdough bread"},
                 {"items", json::array({json{{"title", "We bake rye bread."}}})},
                 {"requires_review", true}};
    // Without context there is nothing to compare the texts with, so one issue on the whole
    // answer, at $, takes the place of one for each text.
    records::AiValidationResult unsourced = validate_skill_output(planner, plan, {}, false);
    EXPECT_EQ(categories(unsourced), std::vector<std::string>{"no_approved_source"});
    EXPECT_EQ(unsourced.issues.at(0).path, "$");
    records::AiValidationResult planned = validate_skill_output(planner, plan, context, false);
    ASSERT_EQ(planned.issues.size(), 1u);
    // The plan's title is covered by the menu; the item's title speaks of rye bread, which the
    // sources never mention. The path carries the item's index, counted from 0.
    EXPECT_EQ(planned.issues[0].path, "$.items[0].title");
}

}  // namespace
}  // namespace tovik::ai::skills
