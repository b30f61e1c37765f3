// The built-in skills: the catalogue's order and versions, the closed schemas, the
// definitions derived from the templates, and the input and output schemas as the
// checker applies them to documents at their bounds.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/json_schema.h"
#include "ai/skills/skill_definitions.h"
#include "ai/skills/skill_output_schemas.h"
#include "ai/skills/skill_sets.h"
#include "ai/skills/skill_templates.h"

namespace tovik::ai::skills {
namespace {

using nlohmann::json;

// The extra "marker" member makes this schema differ from the built-in ones, so an equality check
// can tell that the detector received exactly the schema handed in.
const json k_detector_input = json{{"type", "object"}, {"marker", "detector"}};

// Every object level at any depth is closed and requires all of its properties.
void expect_closed(const json& schema, const std::string& where) {
    // Lists are reached through anyOf, whose alternatives are each a schema and keep the path of
    // the property that holds them.
    if (schema.is_array()) {
        for (const json& element : schema)
            expect_closed(element, where);
        return;
    }
    if (!schema.is_object())
        return;
    if (schema.contains("properties")) {
        // A missing additionalProperties reads as true, the JSON Schema default, so an object
        // level that forgets the keyword fails here.
        EXPECT_EQ(schema.value("additionalProperties", true), false) << where;
        std::set<std::string> required;
        for (const json& name : schema["required"])
            required.insert(name.get<std::string>());
        for (const auto& [name, property] : schema["properties"].items()) {
            // An optional property therefore can't be left out of "required"; it has to be listed
            // and allow null instead.
            EXPECT_TRUE(required.contains(name)) << where << "." << name;
            expect_closed(property, where + "." + name);
        }
    }
    // Apart from properties, these are the keywords the walk descends into. Subschemas under
    // another keyword would need it added here to be checked.
    for (const char* key : {"items", "anyOf"})
        if (schema.contains(key))
            expect_closed(schema[key], where);
}

// The checker appends to the list it is given, so a fresh list makes the size the number of issues
// for this value alone; 0 means valid.
std::size_t issue_count(const json& schema, const json& value) {
    std::vector<records::AiValidationIssue> issues;
    validate_json_schema(schema, value, "$", issues);
    return issues.size();
}

// The order matters beyond the first and last id: other tests pick skills by position, such as 5,
// 6 and 7, so a template inserted in the middle shifts them.
TEST(SkillCatalogueTest, ThirteenEnabledTemplatesInOrderEachWithAClosedSchema) {
    std::vector<records::AiPromptTemplate> templates = built_in_ai_skills();
    ASSERT_EQ(templates.size(), 13u);
    EXPECT_EQ(templates.front().id, "node-configuration-planner");
    EXPECT_EQ(templates.back().id, "grounded-marketing-content-composer");
    for (const records::AiPromptTemplate& entry : templates) {
        EXPECT_EQ(entry.id, entry.skill_id);
        EXPECT_TRUE(entry.enabled && !entry.deprecated) << entry.id;
        EXPECT_EQ(entry.model_requirements, json({{"structuredOutput", true}}));
        expect_closed(entry.output_schema, entry.id);
    }
    // The lookup needs the exact version. Asking for version 1 finds nothing although version 2
    // exists, and asking for a version above the current one doesn't fall back to it either.
    EXPECT_FALSE(find_prompt_template(templates, "campaign-configuration-planner", 1));
    EXPECT_TRUE(find_prompt_template(templates, "campaign-configuration-planner", 2));
    EXPECT_FALSE(find_prompt_template(templates, "grounded-content-planner", 2));
    EXPECT_TRUE(find_prompt_template(templates, "grounded-marketing-content-composer", 3));

    // Changing one caller's list leaves the next list whole.
    templates.front().output_schema = nullptr;
    EXPECT_TRUE(built_in_ai_skills().front().output_schema.is_object());

    // The written schema lists properties alphabetically while required keeps its order.
    json composer = built_in_ai_skills()[6].output_schema;
    EXPECT_EQ(composer["required"].front(), "message_body");
    EXPECT_EQ(composer["properties"].begin().key(), "claim_annotations");
}

// A misspelt id in a named set would silently leave a skill out of every check that uses it.
TEST(SkillCatalogueTest, NamedSkillSetsNameBuiltInSkills) {
    // Each named set is compared with the ids of the actual definitions and with its own
    // predicate, so the list and the function can't drift apart unnoticed.
    std::set<std::string> built_in;
    for (const records::AiSkillDefinition& definition : built_in_skill_definitions(k_detector_input))
        built_in.insert(definition.id);
    for (std::string_view id : k_grounded_skill_ids) {
        EXPECT_TRUE(built_in.contains(std::string(id))) << id;
        EXPECT_TRUE(is_grounded_skill_id(id)) << id;
    }
    // The marketing skills share one input schema; the first skill's schema is the measure for the
    // rest.
    const json marketing_input = skill_input_schema(k_marketing_skill_ids[0], k_detector_input);
    for (std::string_view id : k_marketing_skill_ids) {
        EXPECT_TRUE(is_marketing_skill(id)) << id;
        EXPECT_TRUE(is_grounded_skill_id(id)) << id;
        EXPECT_EQ(skill_input_schema(id, k_detector_input), marketing_input) << id;
    }
    EXPECT_NE(skill_input_schema("grounded-message-composer", k_detector_input), marketing_input);
    // The composer is the counterexample: its id also starts with "grounded-", yet it is no
    // marketing skill. The last check shows that ids are compared with case.
    EXPECT_FALSE(is_marketing_skill("grounded-message-composer"));
    EXPECT_FALSE(is_grounded_skill_id("summarization"));
    EXPECT_FALSE(is_marketing_skill("Grounded-content-planner"));
}

TEST(SkillCatalogueTest, DefinitionsCarryEachSkillsContract) {
    std::vector<records::AiSkillDefinition> definitions = built_in_skill_definitions(k_detector_input);
    ASSERT_EQ(definitions.size(), 13u);
    for (const records::AiSkillDefinition& definition : definitions) {
        // The definition's version is separate from its prompt's: the skill at position 1 has
        // version 1 but prompt version 2.
        EXPECT_EQ(definition.version, 1u);
        EXPECT_TRUE(definition.grounding_required);
        EXPECT_EQ(definition.required_capabilities.size(), 1u);
        // Prompt id and version together have to lead back to a template with the same output
        // schema; otherwise a call would ask for one shape and check another.
        auto prompt = find_prompt_template(built_in_ai_skills(), definition.prompt_id, definition.prompt_version);
        ASSERT_TRUE(prompt) << definition.id;
        EXPECT_EQ(prompt->output_schema, definition.output_schema);
    }
    // Positions follow the template order: 6 is the message composer, 7 the missing-information
    // detector.
    const records::AiSkillDefinition& composer = definitions[6];
    EXPECT_EQ(composer.max_retries, 1u);
    EXPECT_EQ(composer.fallback_behavior, "pause_without_template_substitution");
    EXPECT_EQ(composer.fixtures.size(), 15u);
    EXPECT_EQ(composer.fixtures.front(), "seller_inquiry");
    EXPECT_TRUE(composer.may_feed_consequential_actions);
    const records::AiSkillDefinition& detector = definitions[7];
    EXPECT_EQ(detector.required_context_sources,
              (std::vector<std::string>{"current_stage_inputs", "action_requirements", "policy_constraints"}));
    // The detector's input schema isn't built in but passed through from the caller.
    EXPECT_EQ(detector.input_schema, k_detector_input);
    EXPECT_TRUE(definitions[0].required_context_sources.empty() && definitions[0].optional_context_sources.empty());
    EXPECT_EQ(definitions[1].prompt_version, 2u);

    // A template with an id the catalogue doesn't know still gets a definition. The two ids tried
    // here differ only in the hyphen: "grounded-notes" gets seven fixtures, "groundednotes" the
    // general four.
    records::AiPromptTemplate unlisted = built_in_ai_skills()[5];
    unlisted.skill_id = "grounded-notes";
    EXPECT_EQ(skill_definition_from_template(unlisted, k_detector_input).fixtures.size(), 7u);
    unlisted.skill_id = "groundednotes";
    records::AiSkillDefinition general = skill_definition_from_template(unlisted, k_detector_input);
    EXPECT_EQ(general.fixtures.size(), 4u);
    // The general input schema requires nothing, so an empty object passes, but it is closed, so
    // one unknown member gives exactly one issue.
    EXPECT_EQ(issue_count(general.input_schema, json::object()), 0u);
    EXPECT_EQ(issue_count(general.input_schema, json{{"x", 1}}), 1u);
}

TEST(SkillCatalogueTest, SchemasHoldTheirBounds) {
    auto input = [](std::string_view id) { return skill_input_schema(id, k_detector_input); };
    const json evidence = json::array({json::object()});
    // Evidence and description length are the two values under test; the other members stay valid
    // so that a refusal can only come from these.
    auto resume = [&](json career, std::size_t description) {
        return json{{"job_title", "t"}, {"job_description", std::string(description, 'd')},
                    {"career_evidence", std::move(career)}, {"approval_policy", "ask_first"}};
    };
    // One hundred entries is the largest evidence list allowed; the copy with one more is the
    // first to fail.
    json hundred = json::array();
    for (int i = 0; i < 100; ++i)
        hundred.push_back(json::object());
    json hundred_one = hundred;
    hundred_one.push_back(json::object());
    // A node that is just valid: the title has its full 120 characters, and the fields that don't
    // apply are present as null, since leaving one out would break the closed schema.
    json node = {{"title", std::string(120, 't')}, {"function_type", "open_page"}, {"node_type", "website"},
                 {"url", nullptr}, {"selector", nullptr}, {"text", nullptr}, {"milliseconds", nullptr},
                 {"amount", nullptr}, {"signed_out_selector", nullptr}, {"recovery_message", nullptr},
                 {"result_title", nullptr}, {"content", nullptr}, {"source_url", nullptr},
                 {"needs_clarification", false}, {"clarification_question", nullptr}, {"explanation", "e"}};
    // Takes the document by value, so each case changes one member of its own copy and the base
    // node stays valid for the next.
    auto changed = [](json value, const char* key, json to) {
        value[key] = std::move(to);
        return value;
    };
    struct Case {
        const char* name;
        json schema;
        json value;
        bool valid;
    };
    // Bounds come in pairs around the limit: evidence of 1 and 100 passes, 0 and 101 fail; a
    // description of 30000 characters passes, 30001 fails. Null is accepted for the input mode but
    // not for the explanation, so nullability belongs to the single field.
    const Case cases[] = {
        {"resume with one evidence", input("grounded-resume-tailor"), resume(evidence, 30000), true},
        {"resume with a hundred", input("grounded-resume-tailor"), resume(hundred, 10), true},
        {"resume with none", input("grounded-resume-tailor"), resume(json::array(), 10), false},
        {"resume with 101", input("grounded-resume-tailor"), resume(hundred_one, 10), false},
        {"description too long", input("grounded-resume-tailor"), resume(evidence, 30001), false},
        {"extraction with records", input("structured-extraction"), json{{"fields", json::array()}, {"records", 1}}, false},
        {"classification item of any kind", input("classification"), json{{"item", nullptr}, {"allowed_labels", json::array()}}, true},
        {"unknown intent", input("grounded-message-composer"), json{{"intent", "haggle"}}, false},
        {"input mode null", input("grounded-content-planner"),
         json{{"goal", "g"}, {"audience", "a"}, {"source_refs", json::array()}, {"input_mode", nullptr}}, true},
        {"input mode other", input("grounded-content-planner"),
         json{{"goal", "g"}, {"audience", "a"}, {"source_refs", json::array()}, {"input_mode", "free"}}, false},
        {"node at its bounds", node_configuration_planner_output_schema(), node, true},
        {"node title too long", node_configuration_planner_output_schema(), changed(node, "title", std::string(121, 't')), false},
        {"node unknown function", node_configuration_planner_output_schema(), changed(node, "function_type", "navigate"), false},
        {"node fractional wait", node_configuration_planner_output_schema(), changed(node, "milliseconds", 1.5), false},
        {"node null explanation", node_configuration_planner_output_schema(), changed(node, "explanation", nullptr), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only valid or not is compared, because one wrong value may raise more than one issue.
        EXPECT_EQ(issue_count(c.schema, c.value) == 0, c.valid);
    }
    json detector = missing_information_detector_output_schema();
    EXPECT_EQ(detector["required"].size(), 15u);
    // An enum admits just the values it lists, so a nullable one has to contain null itself; here
    // it comes last.
    EXPECT_EQ(detector["properties"]["expected_answer_type"]["enum"].back(), nullptr);
    // The property's schema is checked on its own, which leaves the length as the one possible
    // issue: 300 characters pass, 301 give one.
    EXPECT_EQ(issue_count(detector["properties"]["user_question"], std::string(300, 'q')), 0u);
    EXPECT_EQ(issue_count(detector["properties"]["user_question"], std::string(301, 'q')), 1u);
}

}  // namespace
}  // namespace tovik::ai::skills
