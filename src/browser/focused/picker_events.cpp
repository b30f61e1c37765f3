/*
 * Turns picker changes into named JSON events and passes them through one helper to the shell. The
 * functions read no picker state and take no lock; they work from the view they are given, so a
 * picker already removed can still be announced.
 */
#include "browser/focused/picker_events.h"

#include <nlohmann/json.hpp>

#include "platform/shell/shell.h"
#include "support/text.h"

namespace tovik::browser {

namespace {

constexpr std::size_t k_reason_characters = 300;

// Success means only that the event was handed to the shell, not that a window acted on it.
Result<> emit(const platform::shell::AppHandle& app, std::string_view name, const nlohmann::json& payload) {
    if (!app.valid())
        return fail("The Tovik window is unavailable.");
    app.shell().emit_event(name, payload);
    return {};
}

}  // namespace

Result<> emit_picker_started(const platform::shell::AppHandle& app, std::string_view profile_id,
                             const PickerRequest& picker) {
    return emit(app, "focused-picker-started",
                {{"profileId", profile_id},
                 {"requestId", picker.request_id},
                 {"mode", picker.mode},
                 {"generation", picker.generation},
                 {"ready", picker.ready}});
}

Result<> emit_selection_cancelled(const platform::shell::AppHandle& app, std::string_view profile_id,
                                  const PickerRequest& picker, std::optional<std::string_view> reason) {
    nlohmann::json reason_value = nullptr;
    if (reason) {
        // Cutting decoded characters instead of bytes cannot split a UTF-8 sequence. A reason of
        // 300 two-byte characters, 600 bytes, passes whole; one of 301 loses its last.
        std::u32string characters = support::decode_utf8(*reason);
        if (characters.size() > k_reason_characters)
            characters.resize(k_reason_characters);
        reason_value = support::encode_utf8(characters);
    }
    return emit(app, "focused-element-selection-cancelled",
                {{"profileId", profile_id},
                 {"requestId", picker.request_id},
                 {"selectionMode", picker.mode},
                 {"reason", std::move(reason_value)}});
}

Result<> emit_element_selected(const platform::shell::AppHandle& app, std::string_view profile_id,
                               const PickerRequest& picker, const nlohmann::json& locator) {
    return emit(app, "focused-element-selected",
                {{"profileId", profile_id},
                 {"requestId", picker.request_id},
                 {"locator", locator},
                 {"selectionMode", picker.mode}});
}

}  // namespace tovik::browser
