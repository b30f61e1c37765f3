#pragma once
// The screenshot of a live run's website pane: the attempt is checked before the first
// stamp, before the capture and before the file is written; the document is stamped
// before and after the capture, and the picture is kept only when the same document of an
// allowed website showed all along.

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/pane/screenshot_files.h"
#include "platform/shell/app_handle.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::browser {

inline constexpr const char* k_capture_method = "webkitgtk_snapshot";

enum class AttemptCheck { proceed, stop };

// Whether the screenshot attempt is still current and its run and browser are running;
// a run paused meanwhile puts the step run back in the queue ("Paused before screenshot
// capture completed") and answers stop. One immediate transaction.
Result<AttemptCheck> prepare_screenshot_attempt(store::Database& connection, std::string_view profile_id,
                                                std::string_view run_id, std::string_view step_run_id,
                                                std::int64_t attempt_number);

struct ScreenshotDocumentStamp {
    std::string document_id;
    std::string url;
    double time_origin = 0;
    std::string ready_state;
};

// The stamp from the page's answer: an object with the four keys (each once) or an array
// of the four values in order.
Result<ScreenshotDocumentStamp> read_screenshot_document_stamp(std::string_view text);

// Both stamps name one settled document of a web page.
Result<> check_screenshot_page_stable(const ScreenshotDocumentStamp& first, const ScreenshotDocumentStamp& second);

struct CaptureOutcome {
    enum class Kind { captured, paused };
    Kind kind = Kind::paused;
    std::string metadata_json;  // captured: the file's metadata object as compact text
    std::string path;           // captured: the saved file
};

// Checks the attempt, writes the PNG into the screenshots folder and answers its
// metadata, or paused with nothing written. Opens its own connections. Any thread.
Result<CaptureOutcome> save_captured_screenshot(std::string_view profile_id, const ScreenshotOwner& owner,
                                                const CapturedPng& capture, std::string_view capture_method);

// Stamps, captures and stamps the profile's website pane within one 10-second budget and
// saves the picture. Fails with the sentences of each stage. Not on the main thread.
Result<CaptureOutcome> capture_website_pane(const platform::shell::AppHandle& app, std::string_view profile_id,
                                            const ScreenshotOwner& owner);

}  // namespace tovik::browser
