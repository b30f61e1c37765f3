/*
 * Turns actions into portable steps one at a time, in order, while the caller's state gathers the
 * item count and setup requirements. Each action passes its label check, then parsing, then the
 * removal of user items, and last the portability check on what remains. The first refusal ends
 * the run, and the state keeps what was gathered until then.
 */
#include "library/export_conversion.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "library/create_items_export.h"
#include "records/workers/step_type.h"
#include "store/text_checks/privacy_checks.h"

namespace tovik::library {
namespace {

// True only for a boolean true flag with no filled `items` array; the string "true" does not
// count.
bool asks_for_user_items(const nlohmann::json& settings) {
    if (!settings.is_object())
        return false;
    auto requires_items = settings.find("requiresUserItems");
    if (requires_items == settings.end() || !requires_items->is_boolean() || !requires_items->get<bool>())
        return false;
    auto items = settings.find("items");
    return items == settings.end() || !items->is_array() || items->empty();
}

// Counts the action's items and, unless they stay in the export, leaves them out.
void convert_user_items(const records::WorkerStep& action, nlohmann::json& settings, ExportConversionState& state) {
    // Counted before the removal below, which empties the array. Disabled actions add to the count
    // too, but do not set `user_items_left_out`.
    size_t item_count = 0;
    if (settings.is_object())
        if (auto items = settings.find("items"); items != settings.end() && items->is_array())
            item_count = items->size();
    state.user_item_count += static_cast<int64_t>(item_count);
    if (state.input_records == library::InputRecords::left_out) {
        library::strip_create_items_for_export(action.step_type, settings);
        if (action.is_enabled && item_count > 0)
            state.user_items_left_out = true;
    }
    // Runs after the removal, so an enabled action that had three items now has an empty list and
    // a true flag, and adds the requirement here.
    if (action.is_enabled && asks_for_user_items(settings))
        state.setup_requirements.insert("provided_items");
}

}  // namespace

Result<std::vector<records::PortableMarketplaceStep>> convert_actions_for_export(
    const std::vector<records::WorkerStep>& actions, ExportConversionState& state) {
    std::vector<records::PortableMarketplaceStep> portable;
    portable.reserve(actions.size());
    // Only the number starts over; the count and the requirements add to what the state already
    // holds.
    state.action_number = 0;
    for (const records::WorkerStep& action : actions) {
        const int64_t number = ++state.action_number;
        // This message names the action by number, so the refused label is not repeated; the next
        // one quotes a label that has passed.
        if (store::matches_privacy_pattern(action.label))
            return fail("Remove the private file reference or credential from the label of action " +
                        std::to_string(number) + ".");
        auto parsed = json::parse(action.config_json);
        if (!parsed)
            return fail(action.label + " has unreadable settings.");
        nlohmann::json settings = std::move(*parsed);
        // Must come before the portability check, so that items being left out cannot cause a
        // refusal.
        if (action.step_type == records::step_types::create_items)
            convert_user_items(action, settings, state);
        auto cleaned = library::check_value_is_portable(settings, state.setup_requirements);
        if (!cleaned)
            return fail("Action " + std::to_string(number) + " cannot be shared because " + cleaned.error() + ".");
        // The third action becomes "step-3" at position 2.
        portable.push_back({"step-" + std::to_string(number), number - 1, action.step_type, action.label,
                            std::move(*cleaned), action.is_enabled});
    }
    return portable;
}

}  // namespace tovik::library
