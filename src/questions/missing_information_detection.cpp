/*
 * Decides from the request's own JSON whether a fact is missing and, if so, which single question
 * to ask. A prohibiting policy ends the work first; after that, the known facts and earlier
 * answers form a set of settled ids, and the fixed requirement or else the required facts are
 * filtered against it. The first fact left becomes the primary item, and its original requirement
 * object supplies the question, reason, answer type and choices. Each outcome starts from the same
 * base object, so the keys of the output do not depend on the path taken.
 */
#include "questions/missing_information_detection.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/integer_key_order.h"
#include "json/value_helpers.h"
#include "support/text.h"

namespace tovik::questions {

namespace {

// The first of the keys that is present decides, whatever its value.
const nlohmann::json* first_member(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
    // Presence is enough to stop the search: {"factId": null, "id": "size"} yields the null, and
    // `fact_id_of` then finds no id, although a usable one follows. The returned pointer refers
    // into `object` and lives no longer than it.
    for (std::string_view key : keys)
        if (const nlohmann::json* value = json::object_member(object, key))
            return value;
    return nullptr;
}

// An absent member and one that is not a string both give nothing, so callers can put their
// default in one `value_or`. An empty string is a value and is kept.
std::optional<std::string> text_of(const nlohmann::json* value) {
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

// Makes a readable label from an id, for example "delivery_address" becomes "Delivery address". An
// empty id gives the general label.
std::string label_from_fact_id(std::string id) {
    std::ranges::replace(id, '-', ' ');
    std::ranges::replace(id, '_', ' ');
    std::string label = support::uppercase_first_character(id);
    return label.empty() ? "One detail" : label;
}

nlohmann::json metadata(bool requirement_used, std::size_t count) {
    return {{"provider_invoked", false},
            {"deterministic_requirement_used", requirement_used},
            {"validated_requirement_count", count}};
}

// Holds 13 of the 15 output keys. Each path of the detector must add `short_explanation` and
// `validation_metadata` itself and overwrite the neutral values that do not fit its outcome.
nlohmann::json base_output(std::string_view status, const nlohmann::json& source_refs) {
    return {{"status", status},
            {"missing_information_items", nlohmann::json::array()},
            {"primary_missing_item", nullptr},
            {"user_question", nullptr},
            {"why_required", nullptr},
            {"expected_answer_type", nullptr},
            {"allowed_answer_scopes", nlohmann::json::array()},
            {"suggested_choices", nlohmann::json::array()},
            {"can_continue_without_answer", false},
            {"safe_alternative", nullptr},
            {"requirement_refs", nlohmann::json::array()},
            {"confidence", "deterministic"},
            {"source_refs", source_refs}};
}

// Only the boolean true prohibits; "true" as text or the number 1 does not. The first prohibiting
// entry in array order is the one whose message and id are shown.
std::optional<nlohmann::json> prohibiting_restriction(const nlohmann::json& input) {
    const nlohmann::json* restrictions = json::object_member(input, "policy_restrictions");
    if (!restrictions || !restrictions->is_array())
        return std::nullopt;
    for (const auto& restriction : *restrictions) {
        const nlohmann::json* prohibited = json::object_member(restriction, "prohibited");
        if (prohibited && prohibited->is_boolean() && prohibited->get<bool>())
            return restriction;
    }
    return std::nullopt;
}

// The fallback replaces an absent member only. A member that is present but null is copied as
// null, and no type is checked.
nlohmann::json copy_or(const nlohmann::json* value, nlohmann::json fallback) {
    return value ? *value : std::move(fallback);
}

}  // namespace

std::optional<std::string> fact_id_of(const nlohmann::json& fact) {
    return text_of(first_member(fact, {"factId", "fact_id", "id"}));
}

// Facts without a readable id are skipped, and repeated ids collapse in the set.
std::set<std::string> collect_fact_ids(const nlohmann::json& input, std::string_view key) {
    std::set<std::string> ids;
    const nlohmann::json* facts = json::object_member(input, key);
    if (facts && facts->is_array())
        for (const auto& fact : *facts)
            if (auto id = fact_id_of(fact))
                ids.insert(*id);
    return ids;
}

// Both spellings of a key are accepted on input, but the item is written in snake case only. A
// requirement with nothing but the id "due_date" becomes an item labelled "Due date", of type
// "short_text", with ["due_date"] as its references.
nlohmann::json missing_fact_from_requirement(const nlohmann::json& requirement, std::int64_t position) {
    std::string fact_id = fact_id_of(requirement).value_or("missing_detail");
    nlohmann::json refs =
        copy_or(first_member(requirement, {"requirementRefs", "requirement_refs"}), nlohmann::json::array({fact_id}));
    return {{"fact_id", fact_id},
            {"label", text_of(json::object_member(requirement, "label")).value_or(label_from_fact_id(fact_id))},
            {"why_required", text_of(first_member(requirement, {"whyRequired", "why_required"}))
                                 .value_or("Tovik needs this before it can safely continue.")},
            {"expected_answer_type",
             text_of(first_member(requirement, {"expectedAnswerType", "expected_answer_type"})).value_or("short_text")},
            {"requirement_refs", std::move(refs)},
            {"priority", position}};
}

nlohmann::json detect_missing_information_deterministically(const nlohmann::json& input,
                                                            std::span<const records::AiContextItem> context) {
    nlohmann::json source_refs = nlohmann::json::array();
    for (const auto& item : context)
        source_refs.push_back(item.id);
    const nlohmann::json* given_scopes = json::object_member(input, "allowed_answer_scopes");
    nlohmann::json scopes = given_scopes ? *given_scopes : nlohmann::json::array({"use_this_time"});

    // Tested before any fact is looked at: no answer by the user could lift the prohibition, so
    // this output carries no question and no missing items.
    if (auto restriction = prohibiting_restriction(input)) {
        nlohmann::json output = base_output("policy_blocked", source_refs);
        output["short_explanation"] = text_of(json::object_member(*restriction, "message"))
                                          .value_or("This action is not allowed by the current safety policy.");
        output["requirement_refs"] =
            nlohmann::json::array({text_of(json::object_member(*restriction, "id")).value_or("policy")});
        output["validation_metadata"] = metadata(false, 0);
        return output;
    }

    // Known facts and earlier answers count alike: an id found in either is not asked for again.
    // Only the id matters, not the value stored with it.
    std::set<std::string> settled = collect_fact_ids(input, "available_facts");
    settled.merge(collect_fact_ids(input, "previous_answers"));
    const nlohmann::json* fixed = json::object_member(input, "deterministic_requirement");
    // A fixed requirement that is present and not null takes the place of `required_facts`
    // entirely. If its fact is already settled, the result is that nothing is missing, even when
    // the required facts list others.
    bool requirement_used = fixed && !fixed->is_null();
    const nlohmann::json* required = json::object_member(input, "required_facts");

    std::vector<nlohmann::json> items;
    if (requirement_used) {
        auto id = fact_id_of(*fixed);
        if (id && !id->empty() && !settled.contains(*id))
            items.push_back(missing_fact_from_requirement(*fixed, 0));
    } else if (required && required->is_array()) {
        std::int64_t position = 0;
        for (const auto& fact : *required) {
            auto id = fact_id_of(fact);
            if (id && !id->empty() && !settled.contains(*id))
                items.push_back(missing_fact_from_requirement(fact, position));
            // Skipped facts advance the position too, so the priority is the index in the input
            // array. With required facts a, b and c and a settled, b gets 1 and c gets 2.
            ++position;
        }
    }
    if (items.empty()) {
        nlohmann::json output = base_output("no_information_missing", source_refs);
        output["short_explanation"] = "Tovik has the required information to continue.";
        output["can_continue_without_answer"] = true;
        output["validation_metadata"] = metadata(requirement_used, 0);
        return output;
    }
    // The lowest priority comes first, so the primary item is the earliest missing fact in the
    // order the caller declared.
    json::sort_json_items_by_integer_key(items, "priority");

    const nlohmann::json& primary = items.front();
    std::string primary_id = fact_id_of(primary).value_or("missing_detail");
    // The item holds only part of the requirement; its question and suggested choices exist only
    // in the original object, so that object is looked up again. The pointer refers into `input`.
    const nlohmann::json* source = nullptr;
    // Items are not empty here, so without a fixed requirement they came from `required`, which is
    // therefore a non-null array and may be dereferenced.
    if (requirement_used)
        source = fixed;
    else
        for (const auto& fact : *required)
            if (fact_id_of(fact) == primary_id) {
                // Whether a fact is settled depends on its id alone, so the first fact with this
                // id is also the one that produced the primary item.
                source = &fact;
                break;
            }

    std::string question;
    // The object searched here is a temporary that ends with this initialiser; `text_of` has
    // copied the string out by then, so `asked` stays valid.
    if (auto asked = text_of(json::object_member(source ? *source : nlohmann::json(), "question")))
        question = *asked;
    else
        question = "What should Tovik use for " +
                   support::to_lowercase(text_of(json::object_member(primary, "label")).value_or("this detail")) + "?";

    const nlohmann::json* safe_alternatives = json::object_member(input, "safe_alternatives");
    bool has_alternative = safe_alternatives && safe_alternatives->is_array() && !safe_alternatives->empty();
    // A fixed requirement decides the status before the count does, and it never yields more than
    // one item. Otherwise two or more missing facts are reported as multiple, though only the
    // primary one is asked about.
    std::string status = requirement_used    ? "deterministic_requirement_available"
                         : items.size() >= 2 ? "multiple_items_missing"
                                             : "clarification_required";
    nlohmann::json output = base_output(status, source_refs);
    output["missing_information_items"] = items;
    output["primary_missing_item"] = primary;
    output["user_question"] = question;
    output["short_explanation"] = "Tovik needs one answer before it can safely continue.";
    // These values are copied from the requirement as they are, while the item keeps only strings.
    // A `why_required` of 5 stays 5 here, but the item gets the default sentence.
    if (source) {
        output["why_required"] =
            copy_or(first_member(*source, {"whyRequired", "why_required"}), "This is required by the next action.");
        output["expected_answer_type"] =
            copy_or(first_member(*source, {"expectedAnswerType", "expected_answer_type"}), "short_text");
        output["suggested_choices"] =
            copy_or(first_member(*source, {"suggestedChoices", "suggested_choices"}), nlohmann::json::array());
    } else {
        output["why_required"] = "This is required by the next action.";
        output["expected_answer_type"] = "short_text";
    }
    output["allowed_answer_scopes"] = scopes;
    // The question may be skipped exactly when the caller offered a safe alternative, and the
    // first one offered is passed on.
    output["can_continue_without_answer"] = has_alternative;
    output["safe_alternative"] = has_alternative ? safe_alternatives->front() : nlohmann::json(nullptr);
    output["requirement_refs"] =
        copy_or(json::object_member(primary, "requirement_refs"), nlohmann::json::array({primary_id}));
    output["validation_metadata"] = metadata(requirement_used, items.size());
    return output;
}

}  // namespace tovik::questions
