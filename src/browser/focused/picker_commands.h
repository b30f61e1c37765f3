#pragma once
// The native half of the element picker: beginning and cancelling a selection from the
// Tovik windows, the three reports of the page picker in the website pane, and arming,
// disarming and expiring the page picker. Every report that no longer matches the open
// picker is dropped without an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "browser/focused/picker_state.h"
#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

// Hides the profile's website pane, opens a picker of `mode` ("add" when none) and arms the
// page. Fails with "Unknown element selection mode", "Focused browser is not open", the
// picker lock's or the active-run guard's sentence, or the shell's, store's or pane
// operation's text; a failure after the opening removes the picker again. Reads the store
// on the caller's thread and carries the window work to the main thread. Requires: not the
// main thread.
Result<PickerRequest> begin_element_selection(const platform::shell::AppHandle& app, std::string_view profile_id,
                                              std::optional<std::string_view> mode);

// Ends the named picker (nothing without a request id or when it matches nothing),
// disarms the page and announces the cancellation. Main thread.
Result<> cancel_element_selection(const platform::shell::AppHandle& app, std::string_view profile_id,
                                  const std::optional<std::string>& request_id);

// What the page picker reports; `webview_label` and `pane_url` are the calling web view
// and the address it had committed when the call arrived.
struct PickerReport {
    std::string webview_label;
    std::optional<std::string> pane_url;
    std::string profile_id;
    std::string request_id;
    std::string document_id;
};

// Marks the picker ready for the reporting document and shows the pane. False for a report
// from another web view, of another address or of a picker that is not the open one.
// Fails with the active-run guard's or picker lock's sentence or the shell's, store's or
// pane operation's text. Requires: not the main thread, as begin_element_selection.
Result<bool> focused_picker_ready(const platform::shell::AppHandle& app, const PickerReport& report,
                                  std::string_view url);

// Closes the matching ready picker and announces the element, `locator` passed on as
// received. Fails with the primary-pane sentence for another web view. Main thread.
Result<> focused_element_selected(const platform::shell::AppHandle& app, const PickerReport& report,
                                  const nlohmann::json& locator);

// Closes the matching picker, disarms the page and announces the cancellation with the
// page's reason. Fails with the primary-pane sentence for another web view. Main thread.
Result<> focused_element_selection_cancelled(const platform::shell::AppHandle& app, const PickerReport& report,
                                             const std::optional<std::string>& reason);

// Announces the profile's open picker and arms its page picker, bound to `document_id`
// when given; starts the readiness timer of a picker that is not ready. Does nothing
// without an open picker. Main thread. Fails with "Focused browser is not open", the
// picker lock's sentence or the shell's text.
Result<> arm_page_picker(const platform::shell::AppHandle& app, std::string_view profile_id,
                         std::optional<std::string_view> document_id);

// Tells the page picker of `request_id` to stop and shows the pane again, unless a newer
// picker is open for the profile. Never fails. Main thread.
void disarm_page_picker(const platform::shell::AppHandle& app, std::string_view profile_id,
                        std::string_view request_id);

// Ends the picker of `request_id` when it is still waiting for readiness at `now_ms`:
// disarms the page and announces the cancellation with the readiness reason. Failures are
// dropped. Main thread; the readiness timer posts it there.
void expire_element_picker_wait(const platform::shell::AppHandle& app, std::string_view profile_id,
                                std::string_view request_id, std::int64_t now_ms);

}  // namespace tovik::browser
