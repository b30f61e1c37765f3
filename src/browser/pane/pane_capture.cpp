#include "browser/pane/pane_capture.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_scope.h"
#include "browser/live_run_services.h"
#include "browser/pane/navigation_state.h"
#include "browser/pane/pane_operations.h"
#include "ipc/window_labels.h"
#include "json/parse.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/shell/shell.h"
#include "records/workers/step_type.h"
#include "run_records/step_run_transitions.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::browser {

namespace {

constexpr std::chrono::seconds k_capture_budget{10};
constexpr const char* k_unreadable_stamp = "The screenshot page did not return a readable document identity.";
constexpr const char* k_unstable_page =
    "The page changed or was still loading during screenshot capture. Review the current page and retry.";

// Names the document once, with a property it cannot change, and answers its stamp.
constexpr std::string_view k_stamp_script = R"js((() => {
  if (!Object.prototype.hasOwnProperty.call(document, '__tovikScreenshotDocument')) {
    const id = Array.from(window.crypto.getRandomValues(new Uint32Array(4)),
                          (value) => value.toString(16).padStart(8, '0')).join('-');
    Object.defineProperty(document, '__tovikScreenshotDocument', {value: id});
  }
  return JSON.stringify({documentId: document.__tovikScreenshotDocument, url: location.href,
                         timeOrigin: performance.timeOrigin, readyState: document.readyState});
})())js";

struct RunAndBrowser {
    std::string run_status;
    std::string control_state;
};

Result<AttemptCheck> check_attempt(std::string_view profile_id, const ScreenshotOwner& owner) {
    auto connection = TRY(store::open_database());
    return prepare_screenshot_attempt(connection, profile_id, owner.run_id, owner.step_run_id,
                                      owner.attempt_number);
}

bool is_settled(const ScreenshotDocumentStamp& stamp) {
    return !stamp.document_id.empty() && stamp.document_id.size() <= 128 && std::isfinite(stamp.time_origin) &&
           stamp.time_origin > 0 && is_navigable_web_page(stamp.url) &&
           (stamp.ready_state == "complete" || stamp.ready_state == "interactive");
}

Result<ScreenshotDocumentStamp> stamp_pane(const platform::shell::AppHandle& app, const std::string& label,
                                           std::string_view step_run_id, PaneDeadline deadline) {
    std::string text = TRY(run_pane_text_operation(app, deadline, [app, label](PaneCompletion<std::string> done) {
        app.shell().evaluate_script_for_text(label, k_stamp_script, [done](Result<std::string> answer) {
            done(answer ? std::move(answer) : Result<std::string>(fail(k_unreadable_stamp)));
        });
    }));
    ScreenshotDocumentStamp stamp = TRY(read_screenshot_document_stamp(text));
    TRY(check_screenshot_page_stable(stamp, stamp));
    // The pane's own failures (a time limit, the program closing) pass on as they are.
    std::string pane_url = TRY(run_pane_text_operation(app, deadline, [app, label](PaneCompletion<std::string> done) {
        auto url = app.shell().current_url(label);
        done(url ? Result<std::string>(*url)
                 : Result<std::string>(fail("The screenshot page address is unavailable.")));
    }));
    if (pane_url != stamp.url)
        return fail("The browser navigated during screenshot capture. Retry on the intended page.");
    auto connection = TRY(store::open_database());
    if (auto allowed = TRY(step_run_allowed_origins(connection, step_run_id)))
        TRY(check_address_in_allowed_websites(*allowed, stamp.url));
    return stamp;
}

}  // namespace

Result<AttemptCheck> prepare_screenshot_attempt(store::Database& connection, std::string_view profile_id,
                                                std::string_view run_id, std::string_view step_run_id,
                                                std::int64_t attempt_number) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::string step_type =
        TRY(accept_live_step_response(connection, profile_id, run_id, step_run_id, attempt_number));
    if (step_type != records::step_types::capture_screenshot)
        return fail("This attempt is not a screenshot action.");
    auto state = TRY(store::query_row(
        connection,
        "SELECT r.status,b.control_state FROM worker_runs r JOIN browser_runtime_state b ON b.run_id=r.id AND "
        "b.worker_id=r.worker_id WHERE r.id=?1 AND b.profile_id=?2",
        [](const store::Row& row) -> Result<RunAndBrowser> { return RunAndBrowser{TRY(row.text(0)), TRY(row.text(1))}; },
        run_id, profile_id));
    if (!state)
        return fail("Query returned no rows");
    if (state->run_status == "running" && state->control_state == "running") {
        TRY(transaction.commit());
        return AttemptCheck::proceed;
    }
    bool paused_by_user = state->control_state == "pause" || state->control_state == "paused" ||
                          state->control_state == "takeover";
    if (state->run_status == "paused" && paused_by_user) {
        TRY(run_records::requeue_step_run(connection, step_run_id,
                                          {.from = {records::step_run_statuses::running},
                                           .message = "Paused before screenshot capture completed",
                                           .in_attempt = attempt_number}));
        TRY(transaction.commit());
        return AttemptCheck::stop;
    }
    return fail("The browser is no longer ready for this screenshot attempt.");
}

Result<ScreenshotDocumentStamp> read_screenshot_document_stamp(std::string_view text) {
    auto value = tovik::json::parse_or_discarded(text);
    ScreenshotDocumentStamp stamp;
    const nlohmann::json* fields[4] = {};
    if (value.is_array() && value.size() == 4) {
        for (int i = 0; i < 4; ++i)
            fields[i] = &value[static_cast<std::size_t>(i)];
    } else if (value.is_object()) {
        // The reader keeps the last of repeated keys; a repeated key is refused by
        // comparing the text's key count for each name.
        const char* names[4] = {"documentId", "url", "timeOrigin", "readyState"};
        for (int i = 0; i < 4; ++i) {
            auto found = value.find(names[i]);
            std::string quoted = std::string("\"").append(names[i]).append("\"");
            std::size_t first = text.find(quoted);
            if (found == value.end() || (first != std::string_view::npos && text.find(quoted, first + 1) != std::string_view::npos))
                return fail(k_unreadable_stamp);
            fields[i] = &*found;
        }
    } else {
        return fail(k_unreadable_stamp);
    }
    if (!fields[0]->is_string() || !fields[1]->is_string() || !fields[2]->is_number() || !fields[3]->is_string())
        return fail(k_unreadable_stamp);
    stamp.document_id = fields[0]->get<std::string>();
    stamp.url = fields[1]->get<std::string>();
    stamp.time_origin = fields[2]->get<double>();
    stamp.ready_state = fields[3]->get<std::string>();
    return stamp;
}

Result<> check_screenshot_page_stable(const ScreenshotDocumentStamp& first, const ScreenshotDocumentStamp& second) {
    if (!is_settled(first) || !is_settled(second) || first.document_id != second.document_id ||
        first.time_origin != second.time_origin || first.url != second.url)
        return fail(k_unstable_page);
    return {};
}

Result<CaptureOutcome> save_captured_screenshot(std::string_view profile_id, const ScreenshotOwner& owner,
                                                const CapturedPng& capture, std::string_view capture_method) {
    if (!is_png_image(capture.bytes))
        return fail("Screenshot capture did not produce a readable PNG image.");
    if (TRY(check_attempt(profile_id, owner)) == AttemptCheck::stop)
        return CaptureOutcome{};
    std::int64_t captured_at = std::max<std::int64_t>(platform::system_time_ms(), 0);
    nlohmann::json metadata = TRY(write_screenshot_file(capture, owner, capture_method, captured_at));
    return CaptureOutcome{CaptureOutcome::Kind::captured, json::to_text(metadata), metadata["path"].get<std::string>()};
}

Result<CaptureOutcome> capture_website_pane(const platform::shell::AppHandle& app, std::string_view profile_id,
                                            const ScreenshotOwner& owner) {
    if (TRY(check_attempt(profile_id, owner)) == AttemptCheck::stop)
        return CaptureOutcome{};
    const std::string label = ipc::focused_site_label(profile_id);
    auto pane_exists = run_pane_operation(app, std::chrono::steady_clock::now() + k_capture_budget,
                                          [app, label](PaneCompletion<void> done) {
                                              done(app.shell().find_window(label) ? Result<>() : Result<>(fail("")));
                                          });
    if (!pane_exists)
        return fail(pane_exists.error().empty() ? "Reopen the website pane to capture a screenshot." : pane_exists.error());

    PaneDeadline deadline = std::chrono::steady_clock::now() + k_capture_budget;
    ScreenshotDocumentStamp before = TRY(stamp_pane(app, label, owner.step_run_id, deadline));
    if (TRY(check_attempt(profile_id, owner)) == AttemptCheck::stop)
        return CaptureOutcome{};
    std::string png = TRY(run_pane_text_operation(app, deadline, [app, label](PaneCompletion<std::string> done) {
        app.shell().capture_png(label, [done](Result<std::string> picture) {
            done(picture ? std::move(picture) : Result<std::string>(fail("WebKitGTK could not capture this page.")));
        });
    }));
    ScreenshotDocumentStamp after = TRY(stamp_pane(app, label, owner.step_run_id, deadline));
    TRY(check_screenshot_page_stable(before, after));
    auto capture = read_png_dimensions(std::move(png), before.url);
    if (!capture)
        return fail("The screenshot did not contain valid PNG dimensions.");
    if (capture->width == 0 || capture->height == 0)
        return fail("The website pane has no drawable area.");
    return save_captured_screenshot(profile_id, owner, *capture, k_capture_method);
}

}  // namespace tovik::browser
