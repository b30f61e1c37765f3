/*
 * Bounds a saved target before it enters a step's settings. The normalizer runs the check first,
 * so the selector it copies is known to exist and to be filled in.
 */
#include "browser/websites/browser_target.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "store/text_checks/secret_scans.h"
#include "support/text.h"

namespace tovik::browser {

namespace {

constexpr size_t k_largest_target = 16384;
constexpr size_t k_longest_selector = 4096;

}  // namespace

Result<> check_browser_target(const nlohmann::json& target) {
    constexpr const char* invalid = "Choose a valid, bounded browser target.";
    // The limit is on the whole target written out as text, so members beside the selector count
    // too.
    if (!target.is_object() || json::to_text(target).size() > k_largest_target)
        return fail(invalid);
    auto selector = target.find("selector");
    if (selector == target.end() || !selector->is_string())
        return fail(invalid);
    const std::string& text = selector->get_ref<const std::string&>();
    if (text.size() > k_longest_selector || support::trim_white_space(text).empty())
        return fail(invalid);
    if (store::json_contains_secret_key(target))
        return fail("A browser target cannot contain credentials.");
    return {};
}

Result<> normalize_action_target_settings(nlohmann::json& settings, const nlohmann::json& target) {
    TRY(check_browser_target(target));
    if (!settings.is_object())
        return fail("Invalid action settings");
    // Both refusals come before this first write, which keeps the settings unchanged on failure.
    // The check has already proved that the selector is there to dereference.
    settings[std::string(target_selector.key)] = *target.find("selector");
    settings[std::string(target_locators.key)] = target;
    return {};
}

}  // namespace tovik::browser
