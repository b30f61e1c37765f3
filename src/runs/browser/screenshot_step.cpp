#include "runs/browser/screenshot_step.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_scope.h"
#include "browser/pane/pane_capture.h"
#include "browser/pane/time_limits.h"
#include "browser/websites/website_origins.h"
#include "ipc/blocking_pool.h"
#include "json/parse.h"
#include "json/writer.h"
#include "run_records/run_writes.h"
#include "run_records/step_run_transitions.h"
#include "runs/advance/live_run_advance.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

struct ScreenshotWorker {
    std::string id;
    std::string name;
};

Result<ScreenshotWorker> read_screenshot_worker_row(const store::Row& row) {
    return ScreenshotWorker{TRY(row.text(0)), TRY(row.text(1))};
}

// The capture, the completion and what follows; answers the failure the step gets. The
// saved metadata names the worker, the run and the step run, so a picture found later
// can be traced to what took it; a picture whose completion is refused is removed.
Result<> capture_and_complete(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt) {
    std::optional<ScreenshotWorker> worker;
    {
        auto connection = TRY(store::open_database());
        worker = TRY(store::query_row(
            connection, "SELECT w.id,w.name FROM worker_runs r JOIN workers w ON w.id=r.worker_id WHERE r.id=?1",
            read_screenshot_worker_row, attempt.run_id));
    }
    if (!worker)
        return fail("Query returned no rows");
    auto outcome = TRY(browser::capture_website_pane(
        app, attempt.runtime_id,
        browser::ScreenshotOwner{worker->name, attempt.run_id, attempt.step_run_id, attempt.attempt_number}));
    if (outcome.kind != browser::CaptureOutcome::Kind::captured)
        return {};
    nlohmann::json metadata = json::parse_json_or_empty_object(outcome.metadata_json);
    if (!metadata.is_object())
        metadata = nlohmann::json::object();
    metadata["workerId"] = worker->id;
    metadata["runId"] = attempt.run_id;
    metadata["stepRunId"] = attempt.step_run_id;
    auto path = metadata.find("path");
    if (path == metadata.end() || !path->is_string())
        return fail("Screenshot metadata did not include a saved path");
    const std::string saved_path = path->get<std::string>();
    auto completed = [&]() -> Result<> {
        auto connection = TRY(store::open_database());
        return complete_screenshot_step(connection, attempt, json::to_text(metadata), saved_path);
    }();
    if (!completed) {
        std::error_code ignored;
        std::filesystem::remove(saved_path, ignored);
        return completed;
    }
    return {};
}

// The capture and what follows it, made in the pane's order. A capture that met a store
// another program held answers that, and is kept and made again once the store is free
// (nothing of it stands: a picture whose completion was refused is removed); any other
// failure ends the step, itself in the pane's order, so that one met by a busy store is
// kept as well rather than lost.
Result<> capture_or_fail(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt) {
    auto done = capture_and_complete(app, attempt);
    if (done) {
        auto ignored = advance_live_run(app, attempt.runtime_id, attempt.run_id);
        (void)ignored;
        return {};
    }
    if (done.error().is(ErrorKind::busy))
        return done;
    Error failure =
        done.error().is(ErrorKind::closing) ? done.error() : Error("Screenshot capture failed: " + done.error());
    browser::end_in_pane_order(app, attempt.runtime_id, [attempt, failure](const platform::shell::AppHandle& later) {
        return recover_failed_live_step(later, attempt, failure);
    });
    return {};
}

}  // namespace

Result<> complete_screenshot_step(store::Database& connection, const StepAttemptIdentity& attempt,
                                  std::string_view metadata_json, std::string_view path) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(accept_live_step_response(connection, attempt));
    if (auto allowed = TRY(browser::step_run_allowed_origins(connection, attempt.step_run_id))) {
        auto metadata = json::parse_json_or_empty_object(metadata_json);
        auto source = metadata.is_object() ? metadata.find("sourceUrl") : metadata.end();
        if (source == metadata.end() || !source->is_string())
            return fail("The screenshot has no verified source website.");
        TRY(browser::check_address_in_allowed_websites(*allowed, source->get_ref<const std::string&>()));
    }
    if (!TRY(run_records::complete_screenshot_step_run(connection, attempt.step_run_id, store::now_ms(),
                                                       metadata_json, path)))
        return fail("Stale live-step response ignored");
    TRY(run_records::set_run_screenshot(connection, attempt.run_id, path, metadata_json));
    return transaction.commit();
}

void start_screenshot_task(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt) {
    ipc::run_blocking(app, [app, attempt] {
        browser::end_in_pane_order(app, attempt.runtime_id, [attempt](const platform::shell::AppHandle& later) {
            return capture_or_fail(later, attempt);
        });
    });
}

}  // namespace tovik::runs
