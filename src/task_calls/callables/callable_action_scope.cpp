/*
 * Decides whether one frozen action keeps to the permissions declared for its callable, and works
 * out how many attempts it may use. check_callable_action is the entry: it settles capability,
 * approval, addresses and retries in that order and stops at the first refusal. For a repeated
 * group it hands over to check_repeated_group, which turns each body entry into an action and
 * passes it back to check_callable_action with the repeated_body nesting. That nesting refuses
 * further groups and calls, so the recursion ends after one level.
 */
#include "task_calls/callables/callable_action_scope.h"

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/step_type_table.h"
#include "support/text.h"
#include "support/url.h"
#include "task_calls/callables/callable_limits.h"
#include "task_calls/invocations/json_pointer.h"

namespace tovik::task_calls {

namespace {

// Applies when a group states no maximumItems; a stated limit may be 1 to 100.
constexpr uint64_t k_default_repeated_items = 25;
constexpr size_t k_most_body_actions = 20;
// Compared with std::string::size(), so it counts bytes, not characters.
constexpr size_t k_longest_label = 200;

// A whole number written without sign, fraction or exponent, within [low, high].
bool whole_number_within(const nlohmann::json& value, uint64_t low, uint64_t high) {
    // nlohmann stores unsigned and signed integers as separate kinds, so each is read with its own
    // type. 5 is accepted; 5.0 and 5e0 are stored as floating point and fall through to false.
    if (value.is_number_unsigned()) {
        uint64_t number = value.get<uint64_t>();
        return number >= low && number <= high;
    }
    if (value.is_number_integer()) {
        int64_t number = value.get<int64_t>();
        // The sign is tested before the casts, because -1 cast to uint64_t becomes the largest
        // value.
        return number >= 0 && static_cast<uint64_t>(number) >= low && static_cast<uint64_t>(number) <= high;
    }
    return false;
}

Result<> check_address(std::string_view address, const records::PermissionRequirements& permissions,
                       ActionNesting nesting) {
    // A body address with a placeholder has no fixed origin to compare, so one declared origin of
    // any kind is enough. At the top level the same text goes through the parser like any other
    // address.
    if (nesting == ActionNesting::repeated_body && address.find("{{") != std::string_view::npos) {
        if (permissions.browser_origins.empty())
            return fail("Dynamic repeated navigation needs explicit website requirements.");
        return {};
    }
    auto url = support::Url::parse(address);
    if (!url)
        return fail("Callable browser actions need valid web addresses.");
    // An origin includes scheme and port, so a site declared under https does not cover the same
    // host under http.
    if ((url->scheme() != "http" && url->scheme() != "https") || !permissions.browser_origins.contains(url->origin()))
        return fail("A callable browser action uses an undeclared website origin.");
    return {};
}

Result<uint64_t> check_repeated_group(const records::ActionSnapshot& action,
                                      const records::PermissionRequirements& permissions, uint64_t retries) {
    uint64_t maximum_items = k_default_repeated_items;
    if (const nlohmann::json* limit = find_member(action.config, "maximumItems")) {
        if (!whole_number_within(*limit, 1, 100))
            return fail("Repeated callable groups must have a whole-number limit from 1 to 100.");
        maximum_items = limit->is_number_unsigned() ? limit->get<uint64_t>() : static_cast<uint64_t>(limit->get<int64_t>());
    }
    const nlohmann::json* body = find_member(action.config, "bodySteps");
    if (!body || !body->is_array())
        return fail("A repeated callable group needs its complete body snapshot.");
    if (body->empty() || body->size() > k_most_body_actions)
        return fail("Repeated callable groups need 1 to 20 body actions.");
    std::set<std::string> ids;
    uint64_t body_sum = 0;
    for (const nlohmann::json& entry : *body) {
        const nlohmann::json* id = find_member(entry, "id");
        if (!id || !id->is_string())
            return fail("Repeated action identity is missing.");
        const nlohmann::json* step_type = find_member(entry, "stepType");
        if (!step_type || !step_type->is_string())
            return fail("Repeated action type is missing.");
        const nlohmann::json* label = find_member(entry, "label");
        const nlohmann::json* config = find_member(entry, "config");
        records::ActionSnapshot body_action;
        body_action.id = id->get<std::string>();
        body_action.position = 0;
        body_action.step_type = step_type->get<std::string>();
        // A missing label gets a default text and passes, while a missing config becomes JSON null
        // and fails the is_object test below.
        body_action.label = label && label->is_string() ? label->get<std::string>() : "Repeated action";
        body_action.config = config ? *config : nlohmann::json();
        body_action.enabled = true;
        TRY(check_stable_identifier(body_action.id, "Repeated action"));
        // insert() reports false for an id already in the set, so the second of two equal ids is
        // refused. Ids are compared within this one body only.
        if (!ids.insert(body_action.id).second || !body_action.config.is_object() ||
            support::trim_white_space(body_action.label).empty() || body_action.label.size() > k_longest_label)
            return fail("Repeated actions need unique identities, bounded labels and complete settings.");
        body_sum += TRY(check_callable_action(body_action, permissions, ActionNesting::repeated_body));
    }
    // With 2 retries, a limit of 10 and body budgets of 1 and 3, the result is 2 + 10 * 4 = 42.
    // The limits checked on the way keep it at or below 5 + 100 * 20 * 5 = 10005, so the sum
    // cannot overflow.
    return retries + maximum_items * body_sum;
}

}  // namespace

std::string_view capability_for_step_type(std::string_view step_type) {
    return steps::callable_capability(step_type).value_or("unsupported");
}

bool is_callable_capability(std::string_view capability_id) {
    return std::ranges::any_of(steps::step_type_rows(), [&](const steps::StepTypeRow& row) {
        // A step type without a capability gives an empty optional, which equals no text, so such
        // a row does not make "unsupported" count as a capability.
        return steps::callable_capability(row.type.id()) == capability_id;
    });
}

Result<uint64_t> check_callable_action(const records::ActionSnapshot& action,
                                       const records::PermissionRequirements& permissions, ActionNesting nesting) {
    std::string_view capability = capability_for_step_type(action.step_type);
    if (capability == "unsupported" ||
        (nesting == ActionNesting::repeated_body &&
         (action.step_type == records::step_types::call_task || action.step_type == records::step_types::repeat_items)))
        return fail(action.step_type + " is not supported in this callable snapshot scope.");
    if (!permissions.capability_ids.contains(std::string(capability)))
        return fail("Declare the " + std::string(capability) + " capability required by " + action.label + ".");
    if (records::is_website_changing_step_type(action.step_type) && !permissions.action_approval_required)
        return fail("Callable website changes must require action approval; a parent approval cannot be inherited.");

    if (action.step_type == records::step_types::open_page)
        if (const nlohmann::json* url = find_member(action.config, "url"); url && url->is_string())
            TRY(check_address(url->get_ref<const std::string&>(), permissions, nesting));
    // Tested for every step type, not just open_page, since a locator also ties an action to a
    // page.
    if (const nlohmann::json* origin = find_by_pointer(action.config, "/locators/pageOrigin"); origin && origin->is_string())
        TRY(check_address(origin->get_ref<const std::string&>(), permissions, nesting));

    uint64_t retries = 1;
    if (const nlohmann::json* limit = find_member(action.config, "retryMaximumAttempts")) {
        if (!whole_number_within(*limit, 1, 5))
            return fail("Retry limits must be whole numbers from 1 to 5.");
        // The range check above makes the cast from the signed kind lossless.
        retries = limit->is_number_unsigned() ? limit->get<uint64_t>() : static_cast<uint64_t>(limit->get<int64_t>());
    }
    // A plain action costs its retry count, which is 1 when no limit is stated.
    if (action.step_type != records::step_types::repeat_items)
        return retries;
    return check_repeated_group(action, permissions, retries);
}

}  // namespace tovik::task_calls
