/*
 * Checks an AI answer by rule and gathers the findings in one issue list, which
 * validate_skill_output turns into an outcome at the end. The output schema comes first, then the
 * common citation check where it applies, then the rules picked by the skill's id. A schema
 * failure does not stop the later checks, so they have to cope with members that are missing or of
 * the wrong type. The retryable mark set with an issue decides whether an invalid outcome is
 * retryable or permanent.
 */
#include "ai/skills/skill_output_validation.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "ai/json_schema.h"
#include "ai/skills/skill_sets.h"
#include "facts/grounded_fields.h"
#include "facts/grounding_check.h"
#include "facts/grounding_sources.h"
#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "support/text.h"

namespace tovik::ai::skills {

namespace {

using nlohmann::json;
using records::AiValidationIssue;

bool has_member(const json& value, std::string_view key) { return value.is_object() && value.contains(key); }

// Elements that are not texts are dropped, and a value that is not an array gives an empty list:
// ["a", 3, null] yields just a.
std::vector<std::string> strings_of(const json& value) {
    std::vector<std::string> texts;
    if (value.is_array())
        for (const json& element : value)
            if (element.is_string())
                texts.push_back(element.get<std::string>());
    return texts;
}

bool text_listed(const std::vector<std::string>& list, std::string_view text) {
    return std::ranges::find(list, text) != list.end();
}

void add_issue(std::vector<AiValidationIssue>& issues, std::string category, std::string path, std::string message,
         bool retryable) {
    issues.push_back({std::move(category), std::move(path), std::move(message), retryable});
}

// Compares the top-level source_refs with the ids of the supplied context items. With items s1 and
// s2, the refs [s1, s9] give one unsupported_claim for s9, and [] gives one grounding issue; with
// no context at all, [] passes.
void check_cited_sources(const json& answer, const std::vector<records::AiContextItem>& context,
                         std::vector<AiValidationIssue>& issues) {
    const json& refs = tovik::json::member_or_null(answer, "source_refs");
    if (!refs.is_array()) {
        add_issue(issues, "grounding", "$.source_refs", "Grounded output is missing source references", true);
        return;
    }
    for (const json& ref : refs) {
        // Skipped because get_ref below throws on a value that is not a text; the wrong type is a
        // matter for the schema check.
        if (!ref.is_string())
            continue;
        bool permitted = std::ranges::any_of(context, [&](const records::AiContextItem& item) {
            return item.id == ref.get_ref<const std::string&>();
        });
        if (!permitted)
            add_issue(issues, "unsupported_claim", "$.source_refs", "Output cites a source that was not permitted", true);
    }
    if (!context.empty() && refs.empty())
        add_issue(issues, "grounding", "$.source_refs", "Grounded output must cite supporting source items", true);
}

bool is_clarification_status(std::string_view status) {
    return status == "clarification_required" || status == "multiple_items_missing" ||
           status == "deterministic_requirement_available";
}

// The requirement references an object names (requirementRefs, else requirement_refs).
std::vector<std::string> requirement_refs_of(const json& value) {
    // Presence decides, not content: an empty requirementRefs still hides requirement_refs.
    if (has_member(value, "requirementRefs"))
        return strings_of(tovik::json::member_or_null(value, "requirementRefs"));
    return strings_of(tovik::json::member_or_null(value, "requirement_refs"));
}

// Holds a detector answer against the stage inputs: items, scopes and requirement references must
// come from what the stage declares, and the question must fit the status. The issues added here
// are not retryable.
void check_detector(const json& answer, const std::vector<records::AiContextItem>& context,
                    std::vector<AiValidationIssue>& issues) {
    auto stage_item = std::ranges::find(context, std::string_view("current_stage_inputs"),
                                        &records::AiContextItem::category);
    // Without this item there is nothing to compare with, and another answer could not supply it,
    // so the check ends here. Only the first item of the category is read.
    if (stage_item == context.end()) {
        add_issue(issues, "missing_information", "$.source_refs", "Detector output requires current stage inputs", false);
        return;
    }
    const json& stage = stage_item->value;
    const json& status_value = tovik::json::member_or_null(answer, "status");
    // A status that is missing or not a text becomes empty and so counts as no clarification.
    std::string status = status_value.is_string() ? status_value.get<std::string>() : "";
    const json& items = tovik::json::member_or_null(answer, "missing_information_items");
    const json& question_value = tovik::json::member_or_null(answer, "user_question");
    // Trimmed, so a question made of blanks counts as no question.
    std::string question =
        question_value.is_string() ? std::string(support::trim_white_space(question_value.get_ref<const std::string&>())) : "";

    std::vector<std::string> required_ids;
    if (const json& required = tovik::json::member_or_null(stage, "required_facts"); required.is_array())
        for (const json& fact : required)
            if (auto id = object_fact_id(fact))
                required_ids.push_back(*id);
    const json& requirement = tovik::json::member_or_null(stage, "deterministic_requirement");
    std::optional<std::string> deterministic_id = requirement.is_null() ? std::nullopt : object_fact_id(requirement);

    if (items.is_array()) {
        for (std::size_t index = 0; index < items.size(); ++index) {
            std::optional<std::string> id = object_fact_id(items[index]);
            // The id must be non-empty and name either a required fact or the deterministic
            // requirement. Testing id first matters: two empty optionals compare equal, so an item
            // without an id would otherwise match a stage without a deterministic requirement.
            bool justified = id && !id->empty() && (text_listed(required_ids, *id) || id == deterministic_id);
            if (!justified)
                add_issue(issues, "requirement_grounding",
                    "$.missing_information_items[" + std::to_string(index) + "].fact_id",
                    "The proposed missing item is not justified by a declared requirement", false);
        }
    }
    if (const json& restrictions = tovik::json::member_or_null(stage, "policy_restrictions"); restrictions.is_array()) {
        // Only a boolean true prohibits; the type test comes first because get<bool> throws on
        // another type. One prohibition is enough to rule out the clarification statuses.
        auto prohibited = std::ranges::find_if(restrictions, [](const json& restriction) {
            const json& flag = tovik::json::member_or_null(restriction, "prohibited");
            return flag.is_boolean() && flag.get<bool>();
        });
        if (prohibited != restrictions.end() && is_clarification_status(status))
            add_issue(issues, "policy", "$.status", "A prohibited action cannot be reframed as missing information", false);
    }
    const json& primary = tovik::json::member_or_null(answer, "primary_missing_item");
    bool has_items = items.is_array() && !items.empty();
    // Outside the clarification statuses a question is refused; inside them, each lacking piece is
    // its own issue. A clarification_required with a blank question, a null primary item and an
    // empty list gives three.
    if (!is_clarification_status(status)) {
        if (!question.empty())
            add_issue(issues, "minimal_question", "$.user_question", "Do not ask a question when clarification is not required",
                false);
    } else {
        if (question.empty())
            add_issue(issues, "minimal_question", "$.user_question", "A clarification requires one focused user question",
                false);
        if (primary.is_null())
            add_issue(issues, "missing_information", "$.primary_missing_item", "Choose the first blocking missing item", false);
        if (!has_items)
            add_issue(issues, "missing_information", "$.missing_information_items",
                "A clarification needs a justified missing item", false);
    }
    // Applies whatever the status. Items are matched by fact id alone, so the primary item may
    // differ from its list entry in other members.
    if (!primary.is_null()) {
        if (std::optional<std::string> primary_id = object_fact_id(primary)) {
            bool included = items.is_array() && std::ranges::any_of(items, [&](const json& item) {
                                return object_fact_id(item) == primary_id;
                            });
            if (!included)
                add_issue(issues, "missing_information", "$.primary_missing_item",
                    "The primary item must be included in the detected missing set", false);
        }
    }
    // A stage that lists no scopes allows none, so each proposed scope then becomes an issue,
    // while proposing none passes.
    std::vector<std::string> allowed_scopes = strings_of(tovik::json::member_or_null(stage, "allowed_answer_scopes"));
    for (const std::string& scope : strings_of(tovik::json::member_or_null(answer, "allowed_answer_scopes")))
        if (!text_listed(allowed_scopes, scope))
            add_issue(issues, "answer_scope", "$.allowed_answer_scopes",
                "The detector proposed an answer scope the action did not allow", false);

    // Known references come from the stage's source_references, its required facts and its
    // deterministic requirement; the id of a required fact is accepted as a reference too.
    std::vector<std::string> known = strings_of(tovik::json::member_or_null(stage, "source_references"));
    if (const json& required = tovik::json::member_or_null(stage, "required_facts"); required.is_array())
        for (const json& fact : required)
            for (std::string& ref : requirement_refs_of(fact))
                known.push_back(std::move(ref));
    if (!requirement.is_null())
        for (std::string& ref : requirement_refs_of(requirement))
            known.push_back(std::move(ref));
    for (const std::string& ref : strings_of(tovik::json::member_or_null(answer, "requirement_refs")))
        if (!text_listed(known, ref) && !text_listed(required_ids, ref))
            add_issue(issues, "requirement_grounding", "$.requirement_refs", "The detector cited an unknown requirement", false);
}

// The grounded fields of a marketing skill's answer: the content composer's title, content
// and call to action, or the structured fields of a content plan or a brand brief.
std::vector<facts::GroundedField> marketing_grounding_fields(std::string_view skill_id, const json& answer) {
    if (skill_id == "grounded-marketing-content-composer") {
        // A null pointer becomes nullopt, which keeps a call to action that was not written apart
        // from an empty one.
        const std::string* call_to_action = tovik::json::text_member(answer, "call_to_action");
        return facts::content_draft_grounding_fields(
            tovik::json::text_member_or(answer, "title"), tovik::json::text_member_or(answer, "content"),
            call_to_action ? std::optional<std::string_view>(*call_to_action) : std::nullopt);
    }
    // Whatever is not the composer or the planner is read as a brand brief, so a further marketing
    // skill needs a branch of its own here.
    return facts::collect_marketing_grounding_fields(
        skill_id == "grounded-content-planner" ? "content_plan" : "brand_brief", answer);
}

// Every claim of the copy and of its supporting notes is checked against the facts of the
// request's approved sources; each finding becomes one retryable issue, since another
// answer may keep to the sources.
void check_marketing_claims(std::string_view skill_id, const json& answer,
                            const std::vector<records::AiContextItem>& context, std::vector<AiValidationIssue>& issues) {
    const facts::GroundingCheck check = facts::check_claim_annotations(
        marketing_grounding_fields(skill_id, answer), facts::grounding_sources_from_context(context),
        facts::read_grounded_claims(tovik::json::member_or_null(answer, "claim_annotations")));
    for (const facts::GroundingFinding& finding : check.findings)
        add_issue(issues, finding.category, finding.path, finding.message, true);
}

// The label of a classification must be one the request allowed. The allowed labels travel
// in the request's input, never in the answer, so an answer is held to the input it was
// asked with; without a label or without allowed labels there is nothing to compare.
void check_classification_label(const json& answer, const json* request_input, std::vector<AiValidationIssue>& issues) {
    const json* label = tovik::json::object_member(answer, "label");
    const json* allowed = request_input ? tovik::json::object_member(*request_input, "allowed_labels") : nullptr;
    if (!label || !allowed || !allowed->is_array())
        return;
    // An empty allowed_labels is still a list, and none_of holds for it, so it refuses each label;
    // an absent list skips the comparison.
    if (std::ranges::none_of(*allowed, [&](const json& candidate) { return tovik::json::values_equal(candidate, *label); }))
        add_issue(issues, "allowed_values", "$.label", "Classification label is not allowed", true);
}

// A flag that is missing or not a boolean reads as false, so the rules that insist on review
// report it.
bool review_flag(const json& answer) {
    const json& flag = tovik::json::member_or_null(answer, "requires_review");
    return flag.is_boolean() && flag.get<bool>();
}

}  // namespace

std::optional<std::string> object_fact_id(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    // The first key present settles the result: with factId 7 and fact_id "a1" nothing is
    // returned, because factId is there but is not a text. An empty text is returned as it is, so
    // callers that need a usable id test for that.
    for (std::string_view key : {"factId", "fact_id", "id"}) {
        auto found = value.find(key);
        if (found == value.end())
            continue;
        if (found->is_string())
            return found->get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

records::AiValidationResult validate_skill_output(const records::AiSkillDefinition& skill, const json& answer,
                                                  const std::vector<records::AiContextItem>& context,
                                                  bool human_review_required, const GroundingChecks& checks) {
    records::AiValidationResult result;
    std::vector<AiValidationIssue>& issues = result.issues;
    validate_json_schema(skill.output_schema, answer, "$", issues);

    // The composer's schema has no source_refs, and the detector's requirement references are
    // compared with the stage in check_detector, so both skip the common citation check.
    bool own_source_rules = skill.id == "missing-information-detector" || skill.id == "grounded-message-composer";
    // The review-only planners turn the user's own sentence into a proposal: they get no
    // context items and their closed output schemas have no `source_refs`, so asking them
    // to cite sources would refuse every answer they can give.
    bool review_only = text_listed(skill.validation_rules, "review_only");
    if (skill.grounding_required && !own_source_rules && !review_only)
        check_cited_sources(answer, context, issues);

    if (skill.id == "grounded-message-composer") {
        // Calling an empty std::function would throw, and a caller may leave this one unset.
        if (checks.message_draft)
            checks.message_draft(answer, context, issues);
        if (!review_flag(answer))
            add_issue(issues, "message_policy", "$.requires_review", "A generated message must remain review-only", false);
        const json& missing = tovik::json::member_or_null(answer, "missing_information");
        // A composer that names missing facts gets a result of its own: the issues found so far,
        // from the schema, draft and review checks alike, give way to a single one, and the early
        // return keeps the outcome from being worked out again below. Three earlier issues and a
        // missing_information of ["price"] leave one issue.
        if (missing.is_array() && !missing.empty()) {
            result.outcome = records::AiValidationOutcome::missing_information;
            result.human_review_required = true;
            issues.clear();
            add_issue(issues, "missing_information", "$.missing_information",
                "Tovik needs approved information before it can safely prepare this message", false);
            return result;
        }
    } else if (skill.id == "missing-information-detector") {
        check_detector(answer, context, issues);
    } else if (skill.id == "classification") {
        check_classification_label(answer, checks.request_input, issues);
    } else if (is_marketing_skill(skill.id)) {
        if (!review_flag(answer))
            add_issue(issues, "marketing_policy", "$.requires_review", "Marketing work must remain review-only", false);
        check_marketing_claims(skill.id, answer, context, issues);
    }

    // The caller, the skill and the answer can each demand review, and none can cancel another's
    // demand. The flag is set for invalid answers too.
    result.human_review_required = human_review_required || skill.may_feed_consequential_actions || review_flag(answer);
    // One retryable issue outweighs the others: a marketing answer whose sole issue is
    // requires_review false is permanently_invalid, but an unsupported claim beside it makes the
    // outcome retryable_invalid.
    if (issues.empty())
        result.outcome = result.human_review_required ? records::AiValidationOutcome::valid_requires_approval
                                                      : records::AiValidationOutcome::valid;
    else
        result.outcome = std::ranges::any_of(issues, &AiValidationIssue::retryable)
                             ? records::AiValidationOutcome::retryable_invalid
                             : records::AiValidationOutcome::permanently_invalid;
    return result;
}

}  // namespace tovik::ai::skills
