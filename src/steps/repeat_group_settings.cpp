/*
 * Checks a repeated group's settings from the outside in: size, website origins and limits first,
 * then the body steps in their order, and last the choice of output step. The first problem ends
 * the check and comes back as a sentence. The ids of all body steps are collected before the loop,
 * while a second map grows with each step that has passed; comparing the two tells an earlier
 * source from a later one. Body steps without bindings also go through the ordinary step
 * validation.
 */
#include "steps/repeat_group_settings.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/websites/website_origins.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "items/operations/setting_readers.h"
#include "records/workers/step_type.h"
#include "steps/plan_node_settings.h"
#include "steps/step_config_validation.h"
#include "steps/step_type_table.h"
#include "steps/forms/item_step_forms.h"
#include "store/text_checks/secret_scans.h"
#include "support/text.h"

namespace tovik::steps {

namespace {

namespace step_types = records::step_types;

// Sizes are counted in bytes: 262144 is 256 times 1024, the 256 KB named in the failure sentence.
constexpr size_t k_largest_settings = 262144;
constexpr size_t k_longest_step_id = 80;
constexpr size_t k_longest_label = 200;
constexpr size_t k_longest_source_id = 250;
constexpr size_t k_most_path_segments = 16;

bool is_identity_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The length is in bytes, which equals characters here because the allowed characters are all
// ASCII.
bool is_short_id(std::string_view id) {
    return !id.empty() && id.size() <= k_longest_step_id && std::ranges::all_of(id, is_identity_character);
}

// "item", "index", or "item." with a path of 1 to 16 non-empty identity segments.
bool is_valid_binding(std::string_view inner) {
    if (inner == "item" || inner == "index")
        return true;
    if (!inner.starts_with("item."))
        return false;
    // Skips the five characters of "item.", so "item.address.city" leaves "address.city", which
    // the loop reads as the two segments "address" and "city".
    std::string_view path = inner.substr(5);
    size_t segments = 0;
    while (true) {
        size_t dot = path.find('.');
        std::string_view segment = path.substr(0, dot);
        // An empty segment covers "item." alone, a doubled dot as in "item.a..b" and a trailing
        // dot as in "item.a.".
        if (segment.empty() || !std::ranges::all_of(segment, is_identity_character))
            return false;
        // The count rises before it is compared, so a sixteenth segment passes and a seventeenth
        // fails.
        if (++segments > k_most_path_segments)
            return false;
        if (dot == std::string_view::npos)
            return true;
        path = path.substr(dot + 1);
    }
}

// Text without "{{" passes untouched, and a "}}" that no "{{" precedes is ignored.
Result<> check_bindings_in_text(std::string_view text) {
    size_t position = 0;
    while (true) {
        size_t open = text.find("{{", position);
        if (open == std::string_view::npos)
            return {};
        // The search starts after the opening braces. In "{{item}}" `open` is 0 and `close` is 6,
        // so the inner text is 6 - 0 - 2 = 4 characters long. "{{}}" gives an empty inner text,
        // which is no valid binding.
        size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos)
            return fail("An item binding is missing its closing }}.");
        if (!is_valid_binding(support::trim_white_space(text.substr(open + 2, close - open - 2))))
            return fail("Use {{item}}, {{item.field}}, or {{index}} for repeated-step bindings.");
        // Continues behind the closing braces, so each further binding in the same text is checked
        // too.
        position = close + 2;
    }
}

// Works only while `checked` holds just the steps before this one: the caller adds a step after
// this check, so a step that names itself as its source is refused like one that names a later
// step.
Result<> check_connection(const records::BodyStep& step, const std::set<std::string>& body_ids,
                          const std::map<std::string, std::string>& checked) {
    if (step.incoming.size() > 1)
        return fail("A repeated step can have only one item source connection.");
    if (step.incoming.empty()) {
        if (is_item_step_type(step.step_type))
            return fail(step.label +
                        " needs an explicit items connection, such as $item or an earlier repeated step.");
        return {};
    }
    const nlohmann::json& connection = step.incoming.front();
    // Gives nullptr both for a missing key and for a connection that is not an object, so the
    // checks below refuse the two alike.
    auto member = [&](const char* key) -> const nlohmann::json* {
        if (!connection.is_object())
            return nullptr;
        auto found = connection.find(key);
        return found == connection.end() ? nullptr : &*found;
    };
    const nlohmann::json* from = member("fromStepId");
    if (!from || !from->is_string() || from->get_ref<const std::string&>().empty() ||
        from->get_ref<const std::string&>().size() > k_longest_source_id)
        return fail("An item connection needs a source step id.");
    auto is_items = [](const nlohmann::json* value) {
        return value && value->is_string() && *value == "items";
    };
    if (!is_items(member("inputKey")) || !is_items(member("outputKey")))
        return fail("Repeated step connections must connect an items output to the items input.");
    const std::string& source = from->get_ref<const std::string&>();
    // Only a source inside the group is judged by order and type. Any other id, such as `$item`,
    // passes here once its shape is right.
    if (body_ids.contains(source)) {
        auto earlier = checked.find(source);
        // An id that is in `body_ids` but not yet in `checked` belongs to this step or a later
        // one.
        if (earlier == checked.end() || !is_item_producing_step_type(earlier->second))
            return fail(step.label + " must use an earlier repeated step that produces items.");
    }
    return {};
}

}  // namespace

bool is_item_step_type(std::string_view step_type) {
    return is_repeatable_step_type(step_type) && takes_items_by(step_type, "items");
}

bool is_item_producing_step_type(std::string_view step_type) {
    // The items a person provides stand first in a task, never inside a group.
    return (is_repeatable_step_type(step_type) && step_type_produces_kind(step_type, "items")) ||
           step_type == step_types::create_items;
}

Result<std::vector<records::BodyStep>> read_body_steps(const nlohmann::json& settings) {
    auto body = settings.is_object() ? settings.find(settings::repeat_items_body_steps.key) : settings.end();
    // Only an absent list gets this sentence. A `bodySteps` that is present but null counts as a
    // wrong shape below.
    if (!settings.is_object() || body == settings.end())
        return fail("Add the steps to repeat for each item.");
    constexpr const char* wrong_shape =
        "Each repeated step needs an id, stepType, label, config, and optional incoming connections.";
    if (!body->is_array())
        return fail(wrong_shape);
    std::vector<records::BodyStep> steps;
    for (const nlohmann::json& element : *body) {
        // Only the object form describes a body step.
        auto step = element.is_object() ? records::read_from_value<records::BodyStep>(element)
                                        : Result<records::BodyStep>(fail(wrong_shape));
        // The reader's own error is replaced by the general sentence, and one bad element fails
        // the whole list.
        if (!step)
            return fail(wrong_shape);
        steps.push_back(std::move(*step));
    }
    return steps;
}

// An opening "{{" is enough, even without its closing braces. The group check runs
// `validate_item_bindings` first, so by then each opening has been matched.
bool has_item_bindings(const nlohmann::json& value) {
    if (value.is_string())
        return value.get_ref<const std::string&>().find("{{") != std::string::npos;
    if (value.is_array() || value.is_object())
        return std::ranges::any_of(value,
                                   [](const nlohmann::json& child) { return has_item_bindings(child); });
    return false;
}

// Walks arrays and objects to any depth and stops at the first bad text. Numbers, booleans and
// null hold no text and pass.
Result<> validate_item_bindings(const nlohmann::json& value) {
    if (value.is_string())
        return check_bindings_in_text(value.get_ref<const std::string&>());
    if (value.is_array() || value.is_object())
        for (const nlohmann::json& child : value)
            TRY(validate_item_bindings(child));
    return {};
}

Result<> validate_repeat_body_step_settings(const records::BodyStep& step) {
    // Runs before the other checks, so settings with a secret-like key get this answer whatever
    // else is wrong with them.
    if (store::json_contains_secret_key(step.config))
        return fail("Repeated steps cannot store passwords, tokens, API keys or credentials.");
    static constexpr std::string_view recovery[] = {"pause", "retry", "skip"};
    TRY(items::read_choice_setting(step.config, "onFailure", recovery, "step recovery choice"));
    TRY(items::check_number_setting_in_range(step.config, "retryMaximumAttempts", 1, 5,
                                             "maximum retry attempts"));
    // A count is checked by the plan's own rule, as it is outside a group: the run reads a
    // fraction as ten, so the step's run check alone would let 2.5 through.
    if (step.step_type == records::step_types::limit_items)
        if (auto limit = node_checks::limit({.display_type = step.step_type, .configuration = step.config}); !limit)
            return fail(step.label + ": " + limit.error());
    // The ordinary validation takes a worker step with its settings as JSON text, so the body step
    // is wrapped in one that exists only in memory. Of these fields that validation itself reads
    // just the step type and the settings text.
    records::WorkerStep worker_step;
    worker_step.id = step.id;
    worker_step.worker_id = "repeat-validation";
    worker_step.position = 0;
    worker_step.step_type = step.step_type;
    worker_step.label = step.label;
    worker_step.config_json = json::to_text(step.config);
    worker_step.is_enabled = true;
    auto checked = steps::validate_step_config(worker_step);
    if (!checked)
        return fail(step.label + ": " + checked.error());
    return {};
}

Result<> validate_repeat_group_settings(const nlohmann::json& settings) {
    if (!settings.is_object())
        return fail("The repeated group needs structured settings.");
    // Measured on the written JSON of the whole group, keys and punctuation included, before any
    // body step is looked at.
    if (json::to_text(settings).size() > k_largest_settings)
        return fail(
            "The repeated group's settings exceed 256 KB. Keep large content in connected items instead.");
    // Only a failure matters here; the origins that were read are dropped.
    TRY(browser::read_allowed_website_origins(settings));
    const records::StepSetting& limit = settings::repeat_items_maximum_items;
    if (auto maximum = settings.find(limit.key); maximum != settings.end()) {
        // JSON integers may be held signed or unsigned, and both forms count. 5 passes, while 5.0
        // is held as a fraction and "5" as a text, so both are refused. The sign test comes first
        // because the comparison below reads the value as unsigned. An absent limit is accepted.
        bool whole =
            maximum->is_number_integer() && (maximum->is_number_unsigned() || maximum->get<int64_t>() >= 0);
        if (!whole || maximum->get<uint64_t>() < *limit.minimum || maximum->get<uint64_t>() > *limit.maximum)
            return fail("The repeat limit must be a whole number between 1 and 100.");
    }
    static constexpr std::string_view failure_choices[] = {"pause", "skip", "stop"};
    TRY(items::read_choice_setting(settings, "onItemFailure", failure_choices, "item failure choice"));

    std::vector<records::BodyStep> body = TRY(read_body_steps(settings));
    if (body.empty() || body.size() > *settings::repeat_items_body_steps.size_limit)
        return fail("Add between 1 and 20 steps to the repeated group.");

    // Every id must be known before the loop starts; otherwise a connection to a later body step
    // would look like one to a source outside the group and pass.
    std::set<std::string> body_ids;
    for (const records::BodyStep& step : body)
        body_ids.insert(step.id);
    std::map<std::string, std::string> checked;
    for (const records::BodyStep& step : body) {
        // The set above merges equal ids, so duplicates show only here, when the second step with
        // an id finds the first already in `checked`.
        if (!is_short_id(step.id) || checked.contains(step.id))
            return fail(
                "Give every repeated step a unique short id using letters, numbers, hyphens or underscores.");
        if (!is_repeatable_step_type(step.step_type))
            return fail(step.step_type +
                        " cannot run inside a repeated group yet. Nested groups, task calls, branching and "
                        "cross-run comparisons need their own execution scope.");
        if (support::trim_white_space(step.label).empty() || step.label.size() > k_longest_label ||
            !step.config.is_object())
            return fail("Every repeated step needs a readable label and structured settings.");
        TRY(check_connection(step, body_ids, checked));
        TRY(validate_item_bindings(step.config));
        // A step with bindings is checked once they are resolved for an item, when the
        // group starts.
        if (!has_item_bindings(step.config))
            TRY(validate_repeat_body_step_settings(step));
        // Added last, so that `checked` holds nothing but steps that passed and come before the
        // next one.
        checked.emplace(step.id, step.step_type);
    }

    // The setting may be absent, but a present null is refused as not being a text. Any body step
    // may be chosen, whether or not it produces items.
    if (auto output = settings.find(settings::repeat_items_output_from_step_id.key); output != settings.end())
        if (!output->is_string() || !body_ids.contains(output->get<std::string>()))
            return fail("Choose a repeated step whose output will be returned for each item.");
    return {};
}

}  // namespace tovik::steps
