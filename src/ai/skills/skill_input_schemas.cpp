/*
 * Picks the input schema of a skill by comparing its id with known names in turn, and builds it
 * anew on each call. Short schemas are written in place, longer ones come from a builder, and both
 * pass through schema_of, which splits a property list into a property map and a list of required
 * names. The detector's schema is the exception: it is handed through as received. Marketing
 * skills are matched as a group after the exact names.
 */
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/json_schema.h"
#include "ai/skills/schema_forms.h"
#include "ai/skills/skill_definitions.h"
#include "ai/skills/skill_sets.h"

namespace tovik::ai::skills {

namespace input_forms {
namespace {

using nlohmann::json;
using schema_forms::choice;
using schema_forms::nullable;
using schema_forms::typed;

// `required` says that the key must be present; whether null is accepted depends on the schema
// alone. The nullable properties below are all optional too, so a caller may either omit them or
// send null.
struct Property {
    std::string name;
    json schema;
    bool required;
};

json list_of(const char* item_type, std::optional<int> min_items = std::nullopt,
             std::optional<int> max_items = std::nullopt) {
    return schema_forms::list_of(schema_forms::typed(item_type), min_items, max_items);
}
// Only the outer type is widened. The items schema can stay, because JSON Schema applies it only
// when the value is an array.
json nullable_list_of(const char* item_type) {
    json schema = schema_forms::list_of(schema_forms::typed(item_type));
    schema["type"] = json::array({"array", "null"});
    return schema;
}

json schema_of(std::vector<Property> properties) {
    // Starts as an empty object, so an empty property list yields {} and not null.
    json map = json::object();
    std::vector<std::string> required;
    for (Property& property : properties) {
        // Names are collected in list order, so the required list follows the order in which
        // properties are written. A repeated name would replace the earlier schema but could be
        // listed as required twice.
        if (property.required)
            required.push_back(property.name);
        map[property.name] = std::move(property.schema);
    }
    return object_json_schema(std::move(map), required);
}

// The required lists have no minimum size: an empty array for relevant_facts or source_references
// meets the schema, but leaving the key out does not.
json message_composer_input_schema() {
    return schema_of({
        {"intent",
         choice({"initial_inquiry", "follow_up", "clarifying_question", "availability_question", "polite_decline",
                 "general_reply"}),
         true},
        {"recipient_display_name", nullable("string"), false},
        {"channel", typed("string"), true},
        {"subject", nullable("string"), false},
        {"relevant_facts", list_of("object"), true},
        {"user_approved_questions", list_of("string"), true},
        {"approved_user_facts", list_of("object"), true},
        {"tone_preference", typed("string"), false},
        {"length_preference", typed("string"), false},
        {"prohibited_claims", list_of("string"), false},
        {"prohibited_topics", list_of("string"), false},
        {"required_inclusions", list_of("string"), false},
        {"optional_inclusions", list_of("string"), false},
        {"source_references", list_of("string"), true},
        {"previous_message_context", nullable("string"), false},
        {"revision_instruction", nullable("string"), false},
        {"maximum_output_length", typed("integer"), true},
        {"action_policy_metadata", typed("object"), true},
    });
}

// One schema serves every marketing skill, so only goal, audience and source_refs are required,
// and inputs such as approved_brand_brief stay optional. input_mode is written by hand because it
// is both nullable and limited to fixed values: null has to appear in the type list and in the
// enum, since a value must pass both.
json marketing_input_schema() {
    return schema_of({
        {"goal", typed("string"), true},
        {"objective", typed("string"), false},
        {"brand_name", typed("string"), false},
        {"brand_context", typed("object"), false},
        {"audience", typed("string"), true},
        {"source_refs", list_of("string"), true},
        {"formats", nullable_list_of("string"), false},
        {"cadence", nullable("object"), false},
        {"approved_brand_brief", nullable("object"), false},
        {"approved_content_plan", nullable("object"), false},
        {"format", typed("string"), false},
        {"format_max_characters", nullable("integer"), false},
        {"revision_instruction", nullable("string"), false},
        {"previous_draft", nullable("string"), false},
        {"previous_campaign_posts", list_of("object"), false},
        {"campaign_occurrence_number", typed("integer"), false},
        {"call_to_action_mode", typed("string"), false},
        {"call_to_action_text", nullable("string"), false},
        {"input_mode", json{{"type", json::array({"string", "null"})},
                            {"enum", json::array({"generated", "user_supplied", "assisted_edit", nullptr})}},
         false},
        {"user_supplied_content", nullable("string", 8000), false},
    });
}

// Both job documents need between 1 and 100 evidence objects, so an empty career_evidence list
// fails. With cover_letter set, candidate_name becomes required, while company_name may be missing
// or null.
json job_document_input_schema(bool cover_letter) {
    std::vector<Property> properties = {
        {"job_title", typed("string", 300), true},
        {"job_description", typed("string", 30000), true},
        {"career_evidence", list_of("object", 1, 100), true},
    };
    if (cover_letter) {
        properties.push_back({"candidate_name", typed("string", 300), true});
        properties.push_back({"company_name", nullable("string", 300), false});
    }
    // Two plain strings in braces become a JSON array; they would form an object only if each
    // element were itself a name and value pair.
    properties.push_back({"approval_policy", choice({"automatic_with_guardrails", "ask_first"}), true});
    return schema_of(std::move(properties));
}

}  // namespace
}  // namespace input_forms

nlohmann::json skill_input_schema(std::string_view skill_id, const nlohmann::json& detector_input_schema) {
    using namespace input_forms;
    if (skill_id == "node-configuration-planner")
        return schema_of({{"description", typed("string", 1200), true}, {"available_functions", list_of("string"), true}});
    if (skill_id == "campaign-configuration-planner")
        return schema_of({{"description", typed("string", 2400), true},
                          {"campaign_types", list_of("object"), true},
                          {"available_tasks", list_of("object"), true}});
    if (skill_id == "node-settings-editor")
        return schema_of({{"instruction", typed("string", 1200), true},
                          {"step_type", typed("string"), true},
                          {"editable_fields", list_of("object"), true}});
    if (skill_id == "structured-extraction")
        return schema_of({{"fields", list_of("string"), true}});
    // The empty schema for item accepts any JSON value, so only its presence is demanded.
    if (skill_id == "classification")
        return schema_of({{"item", json::object(), true}, {"allowed_labels", list_of("string"), true}});
    if (skill_id == "summarization")
        return schema_of({{"focus", typed("string"), true}});
    if (skill_id == "grounded-message-composer")
        return message_composer_input_schema();
    // Returned as a copy without going through schema_of, so its required names and limits are
    // entirely the caller's.
    if (skill_id == "missing-information-detector")
        return detector_input_schema;
    if (skill_id == "grounded-resume-tailor")
        return job_document_input_schema(false);
    if (skill_id == "grounded-cover-letter-writer")
        return job_document_input_schema(true);
    // Tested after the exact names, so an id that matched one of them never reaches the group
    // test.
    if (is_marketing_skill(skill_id))
        return marketing_input_schema();
    // An unknown id is not an error here, just as it is not in the definition table: the skill
    // gets a schema with no properties.
    return schema_of({});
}

}  // namespace tovik::ai::skills
