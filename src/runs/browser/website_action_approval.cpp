#include "runs/browser/website_action_approval.h"

#include <atomic>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "browser/pane/action_page.h"
#include "browser/pane/pane_operations.h"
#include "json/parse.h"
#include "json/writer.h"
#include "marketplace/run_authority.h"
#include "platform/shell/shell.h"
#include "records/engine/json_forms.h"
#include "records/workers/website_step_types.h"
#include "run_records/kept_page_writes.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "run_records/worker_status.h"
#include "runs/advance/live_step_completion.h"
#include "runs/locations/execution_modes.h"
#include "runs/control/focused_run_state.h"
#include "runs/control/run_control.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::runs {

namespace {

constexpr std::string_view action_changed = "This website action has changed. Review the current step.";

constexpr std::string_view action_changed_before_approval =
    "The website action has changed. Review the current step before approving it.";

struct PendingAction {
    std::string label;
    std::string worker_id;
    std::string execution_mode;
    std::optional<std::string> page_json;
};

Result<PendingAction> read_pending_action_row(const store::Row& row) {
    return PendingAction{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.optional_text(3))};
}

// Whether the press stands for a person's reading of the card of the action whose page is
// named `page_json`: the card named that page (a card drawn before a renaming names the
// earlier one), and it had been drawn as it read for the reading time before the press, by
// the page's own clock. The card can only have been drawn after its page was named, so a
// press that reached the engine sooner than the reading time after the naming, by the
// engine's clock, was made before it could be read whatever the page's clock says. A page
// named by an earlier version carries no naming time and is judged by the page's clock alone.
Result<> check_approval_press(std::string_view page_json, const ApprovalPress& press) {
    auto page = json::parse(page_json);
    if (!page || !page->is_object() || !press.card.page.is_object() || press.card.page != *page)
        return fail(ErrorKind::stale, std::string(action_changed_before_approval));
    const auto named_at = page->find("namedAt");
    const double since_naming = named_at != page->end() && named_at->is_number()
                                    ? static_cast<double>(press.received_at) - named_at->get<double>()
                                    : k_approval_reading_ms;
    if (press.card.pressed_at - press.card.drawn_at < k_approval_reading_ms || since_naming < k_approval_reading_ms)
        return fail(ErrorKind::stale,
                    "This step was approved before its card could be read, so it was not approved. Read the "
                    "card, then approve it again.");
    return {};
}

// The page of the run's pending website action, named now from the pane unless it is named
// already; answers whether it named one. Fails with the store's error, a busy store's
// included, or the pane read's.
Result<bool> name_approval_page_now(const platform::shell::AppHandle& app, std::string_view runtime_id,
                                    std::string_view run_id) {
    struct Pending {
        std::string step_run_id;
        std::int64_t attempt_count = 0;
        std::int64_t requested_at = 0;
        std::string settings;
    };
    static const std::string pending_query =
        "SELECT sr.id,COALESCE(sr.attempt_count,0),sr.approval_requested_at,COALESCE(sr.repair_config_json,"
        "sr.config_json_snapshot,s.config_json,'{}') FROM worker_step_runs sr LEFT JOIN worker_steps s ON "
        "s.id=sr.worker_step_id WHERE sr.worker_run_id=?1 AND sr.status='approval_required' AND "
        "sr.approval_state='pending' AND sr.approval_requested_at IS NOT NULL AND sr.approval_page_json IS NULL AND "
        "COALESCE(sr.step_type_snapshot,s.step_type) IN " +
        records::sql_id_list(records::k_website_changing_step_types) + " ORDER BY sr.position LIMIT 1";
    std::optional<Pending> pending;
    {
        store::Database connection = TRY(store::open_database());
        pending = TRY(store::query_row(
            connection, pending_query,
            [](const store::Row& row) -> Result<Pending> {
                return Pending{TRY(row.text(0)), TRY(row.integer(1)), TRY(row.integer(2)), TRY(row.text(3))};
            },
            run_id));
    }
    if (!pending)
        return false;
    auto settings = json::parse(pending->settings);
    auto page_text = TRY(browser::read_action_page(
        app, runtime_id, settings && settings->is_object() ? *settings : nlohmann::json::object()));
    if (!page_text)
        return false;
    auto page = json::parse(*page_text);
    if (!page || !page->is_object())
        return fail("The page of the website action could not be read.");
    store::Database connection = TRY(store::open_database());
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    (*page)["namedAt"] = store::now_ms();
    if (!TRY(run_records::name_step_run_approval_page(connection, pending->step_run_id, pending->attempt_count,
                                                      pending->requested_at, json::to_text(*page))))
        return false;
    TRY(transaction.commit());
    return true;
}

// The pending approval of the profile's run follows the pane to `address` when its page is
// named with another one: the page is forgotten, to be named again, and the approval counts
// as asked anew. One whose page was never named (the pane was not there yet, or its page
// process had ended, when it was asked) is named now that a page has come. Answers the run
// whose approval is to be named, if one is.
Result<std::optional<std::string>> approval_to_name_on_page(std::string_view runtime_id,
                                                                 std::string_view address) {
    struct Named {
        std::string run_id;
        std::string step_run_id;
        std::int64_t attempt_count = 0;
        std::int64_t requested_at = 0;
        std::optional<std::string> page_json;
    };
    static const std::string named_query =
        "SELECT r.id,sr.id,COALESCE(sr.attempt_count,0),sr.approval_requested_at,sr.approval_page_json FROM "
        "browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id JOIN worker_step_runs sr ON "
        "sr.worker_run_id=r.id WHERE b.profile_id=?1 AND sr.status='approval_required' AND "
        "sr.approval_state='pending' AND sr.approval_requested_at IS NOT NULL ORDER BY sr.position LIMIT 1";
    store::Database connection = TRY(store::open_database());
    auto named = TRY(store::query_row(
        connection, named_query,
        [](const store::Row& row) -> Result<Named> {
            return Named{TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2)), TRY(row.integer(3)),
                         TRY(row.optional_text(4))};
        },
        runtime_id));
    if (!named)
        return std::optional<std::string>{};
    if (!named->page_json)
        return std::optional<std::string>(std::move(named->run_id));
    auto page = json::parse(*named->page_json);
    if (page && page->is_object() && page->value("url", std::string()) == address)
        return std::optional<std::string>{};
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(run_records::forget_step_run_approval_page(connection, named->step_run_id, named->attempt_count,
                                                        named->requested_at, store::now_ms())))
        return std::optional<std::string>{};
    TRY(transaction.commit());
    return std::optional<std::string>(std::move(named->run_id));
}

}  // namespace

Result<std::string> read_browser_action_review(std::string_view profile_id, std::string_view run_id,
                                               const records::BrowserActionApproval& expected) {
    store::Database connection = TRY(store::open_database());
    auto state = TRY(load_focused_run_state(connection, profile_id, run_id));
    if (!state)
        return fail(std::string(action_changed));
    nlohmann::json review = state->contains("approvalReview") ? (*state)["approvalReview"] : nlohmann::json(nullptr);
    if (records::to_value(expected) != review)
        return fail(std::string(action_changed));
    auto detail = state->find("approvalDetail");
    if (detail == state->end() || !detail->is_string())
        return fail("This action has no review details.");
    return detail->get<std::string>();
}

Result<> decide_pending_website_action(store::Database& connection, std::string_view profile_id,
                                       std::string_view run_id, const records::BrowserActionApproval& approval,
                                       const ApprovalPress& press) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    static const std::string website_changing_types = records::sql_id_list(records::k_website_changing_step_types);
    auto pending = TRY(store::query_row(connection, R"sql(
SELECT COALESCE(sr.label_snapshot,s.label,'Website action'),r.worker_id,r.execution_mode,sr.approval_page_json
FROM browser_runtime_state b
JOIN worker_runs r ON r.id=b.run_id AND r.worker_id=b.worker_id
JOIN worker_step_runs sr ON sr.worker_run_id=r.id
LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE b.profile_id=?1 AND r.id=?2 AND r.status IN ('paused','approval_required') AND sr.status='approval_required'
  AND sr.approval_state='pending' AND sr.id=?3 AND sr.attempt_count=?4 AND sr.approval_requested_at IS ?5
  AND (SELECT COUNT(*) FROM worker_step_target_repairs WHERE worker_step_run_id=sr.id)=?6
  AND COALESCE(sr.step_type_snapshot,s.step_type) IN )sql" + website_changing_types,
                                                 read_pending_action_row, profile_id, run_id, approval.step_run_id,
                                                 approval.attempt_count, approval.requested_at,
                                                 approval.repair_revision));
    if (!pending)
        return fail(ErrorKind::stale, std::string(action_changed_before_approval));
    // A card always names the page it asks about; one that could not name it yet (a busy
    // store at the naming, a press before it) is asked again once it can.
    if (!pending->page_json)
        return fail(ErrorKind::stale,
                    "The page of this website action has not been read yet, so it was not approved. Approve it "
                    "once the card names its page.");
    TRY(check_approval_press(*pending->page_json, press));
    TRY(marketplace::load_or_freeze_marketplace_run_authority(connection, run_id));
    if (!TRY(read_run_call_role(connection, profile_id, run_id, PausedParent::refused)))
        return fail("The child run no longer has a current parent invocation and browser binding.");
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND id!=?2 AND status IN "
                              "('running','paused','waiting','approval_required'))",
                              pending->worker_id, run_id)))
        return fail("Another run already owns this task. Stop or finish it before approving this action.");
    std::int64_t now = store::now_ms();
    if (!TRY(run_records::approve_step_run_in_focused_browser(connection, approval.step_run_id, now)))
        return fail(ErrorKind::stale, std::string(action_changed_before_approval));
    TRY(run_records::resume_run(
        connection, run_id,
        {.from = {records::run_statuses::paused, records::run_statuses::approval_required},
         .clears = run_records::Clears::summary | run_records::Clears::end}));
    if (!is_isolated_test_mode(pending->execution_mode) && pending->execution_mode != "call_task")
        TRY(run_records::mark_worker_running(connection, pending->worker_id, now));
    TRY(store::execute(connection,
                       "UPDATE browser_runtime_state SET control_state='running',updated_at=?2 WHERE profile_id=?1",
                       profile_id, now));
    TRY(store::record_activity(connection, pending->worker_id, run_id, "step_approval_granted",
                               "One-time approval granted for “" + pending->label + "”.",
                               {{"authorizationScope", "this_run_only"}, {"stepRunId", approval.step_run_id}}));
    return transaction.commit();
}

Result<ActionApproval> read_action_approval(store::Database& connection, std::string_view step_run_id,
                                            std::int64_t attempt_number) {
    struct Row {
        std::string step_type;
        std::string approval_state;
        std::optional<std::string> page_json;
    };
    auto row = TRY(store::query_row(
        connection,
        "SELECT COALESCE(sr.step_type_snapshot,s.step_type,''),COALESCE(sr.approval_state,'not_required'),"
        "sr.approval_page_json FROM worker_step_runs sr LEFT JOIN worker_steps s ON s.id=sr.worker_step_id WHERE "
        "sr.id=?1 AND sr.attempt_count=?2 AND sr.status='running'",
        [](const store::Row& found) -> Result<Row> {
            return Row{TRY(found.text(0)), TRY(found.text(1)), TRY(found.optional_text(2))};
        },
        step_run_id, attempt_number));
    if (!row)
        return ActionApproval{};
    return ActionApproval{is_step_authorized_to_run(row->step_type, "running", row->approval_state),
                          std::move(row->page_json)};
}

void name_pending_approval_page(const platform::shell::AppHandle& app, std::string_view runtime_id,
                                std::string_view run_id) {
    // A process that shows no website pane (a tool) has no page to read.
    if (app.shell().is_main_thread() || !browser::require_pane_host(app))
        return;
    // Set once this call has returned: a naming made after that was kept across a busy store,
    // and the card that waits for it is published then.
    auto kept = std::make_shared<std::atomic<bool>>(false);
    auto named = run_records::write_or_keep_page_write(
        app, runtime_id, std::string(),
        [pane = std::string(runtime_id), run = std::string(run_id), kept](const platform::shell::AppHandle& app) -> Result<> {
            if (TRY(name_approval_page_now(app, pane, run)) && kept->load())
                emit_focused_run_state(app, pane, run);
            return {};
        });
    kept->store(true);
    if (!named)
        std::cerr << "[tovik-browser] the page of an approval could not be named: " << named.error() << '\n';
}

void follow_pending_approval_to_page(const platform::shell::AppHandle& app, std::string_view runtime_id,
                                     std::string_view address) {
    if (!app.valid() || app.shell().is_main_thread() || !browser::require_pane_host(app))
        return;
    // A store held by another program keeps the following with the pane's writes: until it is
    // made the card names the page it was drawn on, on which alone the bridge acts.
    auto followed = run_records::write_or_keep_page_write(
        app, runtime_id, std::string(),
        [pane = std::string(runtime_id), to = std::string(address)](const platform::shell::AppHandle& app) -> Result<> {
            auto moved_run = TRY(approval_to_name_on_page(pane, to));
            if (!moved_run)
                return {};
            name_pending_approval_page(app, pane, *moved_run);
            emit_focused_run_state(app, pane, *moved_run);
            return {};
        });
    if (!followed)
        std::cerr << "[tovik-browser] the approval could not follow its page: " << followed.error() << '\n';
}

Result<bool> ask_website_action_approval_again(store::Database& connection, std::string_view step_run_id,
                                               std::int64_t attempt_number, std::string_view message,
                                               AskAgainMessage kept) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(run_records::requeue_step_run_for_new_approval(connection, step_run_id, attempt_number, message)))
        return false;
    if (kept == AskAgainMessage::on_attempt_only)
        TRY(run_records::forget_queued_step_run_message(connection, step_run_id));
    TRY(transaction.commit());
    return true;
}

}  // namespace tovik::runs
