/*
 * Assembles JSON Schema values from the bottom up: small helpers describe texts, lists and whole
 * numbers, closed_object joins named members into an object, and one function per skill nests
 * these into the shape of that skill's answer. Inner objects are built first and moved into the
 * list or object that holds them. The limits here cover shape, length and choice; rules that
 * depend on the request, such as whether a cited source was supplied, are left to
 * validate_skill_output.
 */
#include "ai/skills/skill_output_schemas.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/json_schema.h"
#include "ai/skills/schema_forms.h"

namespace tovik::ai::skills {

namespace {

using nlohmann::json;
using schema_forms::choice;
using schema_forms::list_of;
using schema_forms::nullable;
using schema_forms::typed;

json text(std::optional<int> max_length = std::nullopt) { return schema_forms::typed("string", max_length); }
json text_list() { return schema_forms::list_of(schema_forms::typed("string")); }
// Passes 1 as the lower bound of the list, so [] does not match where a member must name a source;
// text_list sets no bound and lets [] through.
json reference_list() { return schema_forms::list_of(schema_forms::typed("string"), 1); }

// The range includes both ends: whole_number(0, 6) accepts 0 and 6 and refuses 7, while
// whole_number(0) has no upper end. A maximum of 0 still counts as given.
json whole_number(int minimum, std::optional<int> maximum = std::nullopt) {
    json schema{{"type", "integer"}, {"minimum", minimum}};
    if (maximum)
        schema["maximum"] = *maximum;
    return schema;
}

// Builds an object schema from (name, schema) pairs; the required list keeps their order.
json closed_object(std::vector<std::pair<std::string, json>> members) {
    json properties = json::object();
    // Kept apart from properties because json's default object sorts its keys: members given as
    // title, amount are stored as amount, title, while this vector still lists title first.
    std::vector<std::string> required;
    for (auto& [name, schema] : members) {
        // Names must be distinct: a repeated name would be listed twice here, while its later
        // schema replaced the earlier one in properties.
        required.push_back(name);
        properties[name] = std::move(schema);
    }
    return object_json_schema(std::move(properties), required);
}

// Both the item schema and the detector's nullable expected_answer_type read this list, so a type
// added here is offered in both. The static is built once, on the first call, so the returned
// reference stays valid.
const std::vector<std::string>& expected_answer_types() {
    static const std::vector<std::string> types = {
        "short_text", "long_text", "yes_no", "single_choice", "multiple_choice", "date", "time",
        "date_time", "location", "price", "number", "url", "contact_information", "approval"};
    return types;
}

}  // namespace

// One flat object serves ten function types, so a parameter that the chosen type does not use is
// written as null. The schema does not tie parameters to types: wait with milliseconds null still
// matches.
json node_configuration_planner_output_schema() {
    return closed_object({
        {"title", text(120)},
        {"function_type", choice({"open_page", "click", "enter_text", "wait", "scroll", "check_session", "extract_text",
                                  "extract_links", "capture_screenshot", "save_result"})},
        {"node_type", choice({"website", "local"})},
        {"url", nullable("string")},
        {"selector", nullable("string")},
        {"text", nullable("string")},
        {"milliseconds", nullable("integer")},
        {"amount", nullable("integer")},
        {"signed_out_selector", nullable("string")},
        {"recovery_message", nullable("string")},
        {"result_title", nullable("string")},
        {"content", nullable("string")},
        {"source_url", nullable("string")},
        {"needs_clarification", typed("boolean")},
        {"clarification_question", nullable("string", 240)},
        {"explanation", text(400)},
    });
}

// Slots hold assignments, which hold field values and custom fields. Each local is moved into its
// parent, so it must be complete by then and not be used afterwards.
json campaign_configuration_planner_output_schema() {
    // One member per kind of value keeps the value's JSON type. The kinds that do not apply are
    // null, except list_value, which cannot be null and is [] instead.
    json field_value = closed_object({
        {"field_id", text()},
        {"text_value", nullable("string")},
        {"number_value", nullable("number")},
        {"boolean_value", nullable("boolean")},
        {"list_value", text_list()},
    });
    json custom_field = closed_object({
        {"id", text()},
        {"label", text(120)},
        {"field_type", choice({"text", "longText", "number", "money", "distance", "url", "boolean", "choice",
                               "multiChoice", "chips", "sources", "location", "schedule", "approval", "document",
                               "media"})},
        {"required", typed("boolean")},
    });
    json assignment = closed_object({
        {"task_kind", choice({"marketing", "marketplace", "jobs", "custom"})},
        {"worker_id", nullable("string")},
        {"field_values", list_of(std::move(field_value))},
        {"custom_fields", list_of(std::move(custom_field))},
        {"depends_on_assignment_indexes", list_of(whole_number(0))},
    });
    // Weekdays run from 0 to 6 and the list may be empty; the schema does not link it to
    // schedule_kind. With 20 assignments per slot and 30 slots, a plan holds at most 600
    // assignments.
    json slot = closed_object({
        {"title", text(120)},
        {"schedule_kind", choice({"once", "hourly", "daily", "weekdays", "weekly", "monthly", "interval", "manual"})},
        {"weekdays", list_of(whole_number(0, 6))},
        {"time", nullable("string")},
        {"assignments", list_of(std::move(assignment), std::nullopt, 20)},
    });
    return closed_object({
        {"name", text(120)},
        {"summary", text(500)},
        {"slots", list_of(std::move(slot), std::nullopt, 30)},
        {"missing_decisions", text_list()},
        {"clarification_question", nullable("string", 240)},
        {"explanation", text(500)},
    });
}

json node_settings_editor_output_schema() {
    json change = closed_object({
        {"field_key", text()},
        {"string_value", nullable("string")},
        {"number_value", nullable("number")},
        {"boolean_value", nullable("boolean")},
        {"string_values", text_list()},
    });
    return closed_object({
        {"title", nullable("string", 120)},
        {"changes", list_of(std::move(change))},
        {"needs_clarification", typed("boolean")},
        {"clarification_question", nullable("string", 240)},
        {"explanation", text(400)},
    });
}

// Here items is the name of a property, not the schema keyword: its value must be an array, but
// elements of any type match.
json structured_extraction_output_schema() {
    return closed_object({{"items", typed("array")}, {"source_refs", text_list()}});
}

// The label is free text because the permitted labels differ per request;
// check_classification_label compares it with the request's allowed_labels.
json classification_output_schema() {
    return closed_object({{"label", text()}, {"reason", text()}, {"source_refs", text_list()}});
}

json summarization_output_schema() {
    return closed_object({{"summary", text(4000)}, {"key_points", text_list()}, {"source_refs", text_list()}});
}

// Sources are named in used_source_ids, so the common citation check, which reads source_refs, is
// not run for this skill. A non-empty missing_information replaces the other findings in
// validate_skill_output.
json grounded_message_composer_output_schema() {
    json claim = closed_object({{"claim", text()}, {"source_ids", text_list()}, {"claim_type", text()}});
    return closed_object({
        {"message_body", text(1500)},
        {"subject", nullable("string", 300)},
        {"intent", choice({"initial_inquiry", "follow_up", "clarifying_question", "availability_question",
                           "polite_decline", "general_reply"})},
        {"used_source_ids", text_list()},
        {"claim_annotations", list_of(std::move(claim))},
        {"missing_information", text_list()},
        {"requires_review", typed("boolean")},
        {"validation_notes", text_list()},
        {"suggested_questions", text_list()},
        {"generation_summary", text(500)},
    });
}

json grounded_resume_tailor_output_schema() {
    json bullet = closed_object({{"text", text(500)}, {"source_refs", reference_list()}});
    json entry = closed_object({
        {"entry_id", text()},
        {"display_title", text(180)},
        {"relevance_reason", text(400)},
        {"bullets", list_of(std::move(bullet), std::nullopt, 8)},
        {"source_refs", reference_list()},
    });
    json skill = closed_object({{"name", text(120)}, {"source_refs", reference_list()}});
    // The bounds multiply: 10 entries of 8 bullets make at most 80 bullets, each of up to 500
    // characters and with at least one source.
    return closed_object({
        {"headline", text(180)},
        {"headline_source_refs", reference_list()},
        {"summary", text(900)},
        {"summary_source_refs", reference_list()},
        {"entries", list_of(std::move(entry), std::nullopt, 10)},
        {"skills", list_of(std::move(skill), std::nullopt, 30)},
        {"source_refs", reference_list()},
        {"validation_notes", text_list()},
        {"requires_review", typed("boolean")},
    });
}

// One to four paragraphs, so the body cannot be empty. The opening and each paragraph need at
// least one source, while closing_source_refs is a plain text_list and may be [].
json grounded_cover_letter_writer_output_schema() {
    json paragraph = closed_object({{"text", text(1200)}, {"source_refs", reference_list()}});
    return closed_object({
        {"salutation", text(160)},
        {"opening", text(700)},
        {"opening_source_refs", reference_list()},
        {"paragraphs", list_of(std::move(paragraph), 1, 4)},
        {"closing", text(500)},
        {"closing_source_refs", text_list()},
        {"signoff", text(160)},
        {"source_refs", reference_list()},
        {"validation_notes", text_list()},
        {"requires_review", typed("boolean")},
    });
}

// This schema accepts an empty source_refs and either value of requires_review. The stricter rules
// come later: check_cited_sources wants a source when context was supplied, and
// validate_skill_output wants the review flag true.
json grounded_brand_brief_builder_output_schema() {
    return closed_object({
        {"brand_name", text(200)},
        {"positioning", text(1200)},
        {"audience", text_list()},
        {"voice", text_list()},
        {"offers", text_list()},
        {"approved_facts", text_list()},
        {"conflicts", text_list()},
        {"source_refs", text_list()},
        {"requires_review", typed("boolean")},
    });
}

json grounded_content_planner_output_schema() {
    json item = closed_object(
        {{"title", text()}, {"format", text()}, {"purpose", text()}, {"intended_time", nullable("string")}});
    return closed_object({
        {"plan_title", text(200)},
        {"strategy", text(1200)},
        {"items", list_of(std::move(item))},
        {"source_refs", text_list()},
        {"requires_review", typed("boolean")},
    });
}

json grounded_marketing_content_composer_output_schema() {
    json annotation =
        closed_object({{"claim", text()}, {"source_ids", text_list()}, {"supporting_text", nullable("string")}});
    return closed_object({
        {"title", text(300)},
        {"format", text()},
        {"content", text(8000)},
        {"call_to_action", nullable("string", 500)},
        {"claim_annotations", list_of(std::move(annotation))},
        {"source_refs", text_list()},
        {"validation_notes", text_list()},
        {"requires_review", typed("boolean")},
    });
}

// check_detector matches items with the declared requirements by fact_id, read through
// object_fact_id. A new name unknown to that function would leave each item unjustified.
json missing_information_item_schema() {
    return closed_object({
        {"fact_id", text()},
        {"label", text()},
        {"why_required", text()},
        {"expected_answer_type", choice(expected_answer_types())},
        {"requirement_refs", text_list()},
        {"priority", typed("integer")},
    });
}

json missing_information_detector_output_schema() {
    json nullable_answer_types = json::array();
    for (const std::string& type : expected_answer_types())
        nullable_answer_types.push_back(type);
    // Type and enum are checked independently: null passes the type list but would fail an enum of
    // the 14 names, so it is added as the fifteenth value.
    nullable_answer_types.push_back(nullptr);
    // Becomes one branch of an anyOf whose other branch is null, so an answer gives all three
    // texts or null, not part of the object.
    json safe_alternative = closed_object({{"id", text()}, {"label", text()}, {"description", text()}});
    json metadata = closed_object({{"provider_invoked", typed("boolean")},
                                   {"deterministic_requirement_used", typed("boolean")},
                                   {"validated_requirement_count", typed("integer")}});
    // Three of the eight statuses count as clarification in is_clarification_status, which changes
    // what check_detector demands of the question and the items. A status added here needs a
    // decision there too.
    return closed_object({
        {"status", choice({"no_information_missing", "clarification_required", "multiple_items_missing",
                           "cannot_safely_continue", "deterministic_requirement_available", "policy_blocked",
                           "invalid_input", "generation_failed"})},
        {"missing_information_items", list_of(missing_information_item_schema())},
        {"primary_missing_item", json{{"anyOf", json::array({missing_information_item_schema(), typed("null")})}}},
        {"user_question", nullable("string", 300)},
        {"short_explanation", text(500)},
        {"why_required", nullable("string", 500)},
        {"expected_answer_type", json{{"type", json::array({"string", "null"})}, {"enum", nullable_answer_types}}},
        {"allowed_answer_scopes", list_of(choice({"use_this_time", "remember_for_future_tasks"}))},
        {"suggested_choices", text_list()},
        {"can_continue_without_answer", typed("boolean")},
        {"safe_alternative", json{{"anyOf", json::array({std::move(safe_alternative), typed("null")})}}},
        {"requirement_refs", text_list()},
        {"confidence", choice({"deterministic", "high", "medium", "low"})},
        {"validation_metadata", std::move(metadata)},
        {"source_refs", text_list()},
    });
}

}  // namespace tovik::ai::skills
