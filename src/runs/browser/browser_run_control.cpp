#include "runs/browser/browser_run_control.h"

#include <iostream>

#include <nlohmann/json.hpp>

#include "browser/focused/picker_state.h"
#include "browser/pane/run_browser.h"
#include "browser/profiles/profile_labels.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "marketplace/run_authority.h"
#include "platform/shell/shell.h"
#include "records/engine/json_forms.h"
#include "run_records/kept_page_writes.h"
#include "runs/recovery/failed_run_retry_transaction.h"
#include "runs/control/focused_run_state.h"
#include "runs/advance/live_run_advance.h"
#include "runs/control/run_control.h"
#include "runs/calls/task_call_run_control.h"
#include "runs/browser/website_action_approval.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::runs {

namespace {

bool resumes_run(std::string_view action) {
    return action == "retry" || action == "continue" || action == "approve_step";
}

Result<std::string> read_bound_run(store::Database& connection, std::string_view profile_id) {
    auto run = TRY(store::query_row(
        connection, "SELECT run_id FROM browser_runtime_state WHERE profile_id=?1",
        [](const store::Row& row) { return row.text(0); }, profile_id));
    if (!run)
        return fail("The store answered no value.");
    return std::move(*run);
}

Result<> freeze_run_authority(store::Database& connection, std::string_view run_id) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(marketplace::load_or_freeze_marketplace_run_authority(connection, run_id));
    return transaction.commit();
}

Result<> check_no_open_picker(std::string_view profile_id, std::string_view action) {
    auto lock = TRY(browser::lock_element_picker_state());
    if (resumes_run(action))
        TRY(lock.state().ensure_no_active_page_picker(profile_id));
    return {};
}

Result<RunAdvance> apply_action(store::Database& connection, const BrowserRunControl& control,
                                std::string_view run_id, std::int64_t received_at) {
    if (control.action == "retry") {
        TRY(retry_failed_run_in_transaction(connection, control.profile_id, run_id));
        return RunAdvance::now;
    }
    if (control.action == "approve_step") {
        if (!control.expected_approval || !control.approval_card)
            return fail("Review the current website action.");
        TRY(decide_pending_website_action(connection, control.profile_id, run_id, *control.expected_approval,
                                          ApprovalPress{*control.approval_card, received_at}));
        return RunAdvance::now;
    }
    return apply_run_control_in_transaction(connection, control.profile_id, run_id, control.action);
}

// A press the engine refused because the card it was made on no longer stands for the
// action: the action's page is named where it could not be yet, and the card is drawn anew
// from the state as it stands.
void ask_for_approval_again(const platform::shell::AppHandle& app, std::string_view profile_id,
                            std::string_view run_id) {
    name_pending_approval_page(app, profile_id, run_id);
    emit_focused_run_state(app, profile_id, run_id);
}

// Applies the control the profile's own controls sent; `received_at` is when it came.
Result<> apply_run_control(const platform::shell::AppHandle& app, const BrowserRunControl& control,
                           std::int64_t received_at) {
    std::string run_id;
    RunAdvance advance = RunAdvance::later;
    std::optional<Error> refused;
    {
        auto connection = TRY(store::open_database());
        run_id = TRY(read_bound_run(connection, control.profile_id));
        if (control.action == "approve_step" && !control.expected_run_id)
            return fail("Review the current website action before approving it.");
        if (control.expected_run_id && *control.expected_run_id != run_id)
            return fail("The browser is now showing another run. Review it before continuing.");
        if (resumes_run(control.action))
            TRY(freeze_run_authority(connection, run_id));
        TRY(check_no_open_picker(control.profile_id, control.action));
        // A run taking part in an open task call moves together with the call.
        if (TRY(apply_task_call_run_control(app, control.profile_id, run_id, control.action)))
            return {};
        // No element picking begins for the profile between the test and the action.
        auto picker_block = TRY(browser::block_picker_opening(
            control.profile_id, resumes_run(control.action) ? browser::OpenPicker::refused : browser::OpenPicker::allowed));
        auto applied = apply_action(connection, control, run_id, received_at);
        if (!applied)
            refused = std::move(applied.error());
        else
            advance = *applied;
    }
    if (refused) {
        if (refused->is(ErrorKind::stale) && control.action == "approve_step")
            ask_for_approval_again(app, control.profile_id, run_id);
        return fail(std::move(*refused));
    }
    if (advance == RunAdvance::now)
        TRY(advance_live_run(app, control.profile_id, run_id));
    // A stopped run's page stays as the run left it, as a finished run's does.
    if (control.action == "stop")
        browser::stop_site_pane(app, control.profile_id, platform::shell::LoadUnderWay::kept);
    emit_focused_run_state(app, control.profile_id, run_id);
    return {};
}

// A kept approval that is refused once the store is free: the card that sent it says the step
// is approved as soon as the store frees, and takes no press meanwhile. It is told the refusal,
// in its words, for the action it approved, and is drawn anew from the run as it stands.
void tell_card_of_refused_approval(const platform::shell::AppHandle& app, const BrowserRunControl& control,
                                   const Error& refusal) {
    std::cerr << "[tovik-browser] a kept approval was refused: " << refusal << '\n';
    app.shell().emit_event(
        k_approval_refused_event,
        {{"profileId", control.profile_id},
         {"runId", control.expected_run_id ? nlohmann::json(*control.expected_run_id) : nlohmann::json(nullptr)},
         {"approvalReview",
          control.expected_approval ? records::to_value(*control.expected_approval) : nlohmann::json(nullptr)},
         {"message", std::string(refusal)}});
    if (control.expected_run_id)
        emit_focused_run_state(app, control.profile_id, *control.expected_run_id);
}

// A press that met a store another program holds is not lost, nor left for a second press
// that would wait the same way: it is kept with the pane's writes, in the order it came, and
// made once the store is free, with every check it met now made then, the card's included.
void keep_approval_for_free_store(const BrowserRunControl& control, std::int64_t received_at) {
    run_records::keep_page_write(control.profile_id, std::string(),
                                 [control, received_at](const platform::shell::AppHandle& app) -> Result<> {
                                     auto applied = apply_run_control(app, control, received_at);
                                     if (applied || applied.error().is(ErrorKind::busy))
                                         return applied;
                                     tell_card_of_refused_approval(app, control, applied.error());
                                     return {};
                                 });
}

Result<platform::shell::AnswerBody> control_live_run_command(const ipc::CommandArgs& args,
                                                             const ipc::CommandContext& context) {
    BrowserRunControl control;
    control.profile_id = TRY(args.required<std::string>("profileId"));
    control.action = TRY(args.required<std::string>("action"));
    control.expected_run_id = TRY(args.optional<std::string>("expectedRunId"));
    control.expected_approval = TRY(args.optional<records::BrowserActionApproval>("expectedApproval"));
    control.approval_card = TRY(args.optional<records::ApprovalCard>("approvalCard"));
    if (TRY(control_live_run(context.app, context.webview_label, context.page_url, control)) ==
        ControlOutcome::kept_for_free_store)
        return nlohmann::json(k_approval_waits_for_store);
    return nullptr;
}

}  // namespace

Result<ControlOutcome> control_live_run(const platform::shell::AppHandle& app, std::string_view webview_label,
                                        const std::optional<std::string>& page_url, const BrowserRunControl& control) {
    // When the press reached the engine, before anything here waits on the store.
    const std::int64_t received_at = store::now_ms();
    TRY(browser::require_session_controls_caller(webview_label, page_url, control.profile_id));
    auto applied = apply_run_control(app, control, received_at);
    if (applied)
        return ControlOutcome::applied;
    if (!applied.error().is(ErrorKind::busy) || control.action != "approve_step")
        return fail(std::move(applied.error()));
    keep_approval_for_free_store(control, received_at);
    return ControlOutcome::kept_for_free_store;
}

void register_browser_run_control_commands(ipc::CommandTable& table) {
    table.add("control_live_run", ipc::Execution::asynchronous, control_live_run_command);
}

}  // namespace tovik::runs
