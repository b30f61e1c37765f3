#include "runs/control/focused_run_state.h"

#include <cstdint>
#include <iostream>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "platform/shell/shell.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "runs/control/execution_control_state.h"
#include "runs/recovery/source_read_recovery.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/invocations/invocation_list.h"

namespace tovik::runs {

namespace {

struct CurrentStep {
    std::string status;
    std::string worker_id;
    std::string worker_name;
    std::string step_id;
    std::string step_type;
    std::string step_label;
    std::int64_t position = -1;
    std::string error;
    std::string approval_state;
    std::string settings;
    std::string step_run_id;
    std::int64_t repair_revision = 0;
    std::int64_t attempt_count = 0;
    std::optional<std::int64_t> approval_requested_at;
};

Result<CurrentStep> read_current_step_row(const store::Row& row) {
    return CurrentStep{TRY(row.text(0)),    TRY(row.text(1)),    TRY(row.text(2)),
                       TRY(row.text(3)),    TRY(row.text(4)),    TRY(row.text(5)),
                       TRY(row.integer(6)), TRY(row.text(7)),    TRY(row.text(8)),
                       TRY(row.text(9)),    TRY(row.text(10)),   TRY(row.integer(11)),
                       TRY(row.integer(12)), TRY(row.optional_integer(13))};
}

// The run's active step run of the highest rank: a pending approval, then a failure, a
// wait, a running step, and last a group or call in progress; the later step among equals.
// Every status it ranks is one under way, so the step runs are read through the index of
// those alone (its condition repeated word for word, as SQLite requires to use it): the
// state sent at each step then costs the same however long the run has gone on.
constexpr std::string_view current_step_query = R"sql(
SELECT r.status,w.id,w.name,COALESCE(sr.worker_step_id,s.id,''),COALESCE(sr.step_type_snapshot,s.step_type,''),
COALESCE(sr.label_snapshot,s.label,''),COALESCE(sr.position,-1),COALESCE(r.error_summary,''),
COALESCE(sr.approval_state,'not_required'),COALESCE(sr.repair_config_json,sr.config_json_snapshot,'{}'),
COALESCE(sr.id,''),(SELECT COUNT(*) FROM worker_step_target_repairs WHERE worker_step_run_id=sr.id),
COALESCE(sr.attempt_count,0),sr.approval_requested_at
FROM worker_runs r JOIN workers w ON w.id=r.worker_id
LEFT JOIN worker_step_runs sr INDEXED BY idx_worker_step_runs_under_way ON sr.worker_run_id=r.id
  AND sr.status NOT IN ('completed','skipped','queued')
  AND sr.status IN ('running','waiting','failed','approval_required','iterating','waiting_for_child')
LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE r.id=?1 AND EXISTS(SELECT 1 FROM execution_runtime_bindings b WHERE b.profile_id=?2 AND b.run_id=r.id
  AND b.worker_id=r.worker_id)
ORDER BY CASE sr.status WHEN 'approval_required' THEN 4 WHEN 'failed' THEN 3 WHEN 'waiting' THEN 2
  WHEN 'running' THEN 1 ELSE 0 END DESC,sr.position DESC
LIMIT 1
)sql";

// The element the action acts on: the named locator, else the selector (even an empty
// one), else the step's label.
std::string approval_target(const nlohmann::json& settings, const std::string& label) {
    auto locators = settings.find("locators");
    if (locators != settings.end() && locators->is_object()) {
        auto name = locators->find("name");
        if (name != locators->end() && name->is_string() && !name->get<std::string>().empty())
            return name->get<std::string>();
    }
    auto selector = settings.find("selector");
    if (selector != settings.end() && selector->is_string())
        return selector->get<std::string>();
    return label;
}

nlohmann::json optional_number(const std::optional<std::int64_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

std::string format_approval_detail(std::string_view step_type, const nlohmann::json& settings,
                                   std::string_view target) {
    std::string detail;
    if (step_type == records::step_types::click) {
        detail.append("Click ").append(target);
        return detail;
    }
    detail.append("Enter into ").append(target).append(":\n");
    auto text = settings.is_object() ? settings.find("text") : settings.end();
    if (settings.is_object() && text != settings.end() && text->is_string())
        detail.append(text->get<std::string>());
    return detail;
}

Result<std::optional<nlohmann::json>> load_focused_run_state(store::Database& connection,
                                                             std::string_view profile_id, std::string_view run_id) {
    auto current = TRY(store::query_row(connection, current_step_query, read_current_step_row, run_id, profile_id));
    if (!current)
        return std::optional<nlohmann::json>{};
    auto parsed = json::parse(current->settings);
    nlohmann::json settings = parsed && parsed->is_object() ? std::move(*parsed) : nlohmann::json::object();

    bool pending = current->approval_state == "pending";
    nlohmann::json review = nullptr;
    if (pending && (current->status == "approval_required" || current->status == "paused") &&
        records::is_website_changing_step_type(current->step_type)) {
        review = nlohmann::json::object();
        review["stepRunId"] = current->step_run_id;
        review["attemptCount"] = current->attempt_count;
        review["repairRevision"] = current->repair_revision;
        review["requestedAt"] = optional_number(current->approval_requested_at);
    }
    nlohmann::json detail = nullptr;
    if (pending && records::is_website_changing_step_type(current->step_type))
        detail = format_approval_detail(current->step_type, settings, approval_target(settings, current->step_label));

    auto resume_at = TRY(store::query_row(
        connection, "SELECT resume_at FROM worker_runs WHERE id=?1",
        [](const store::Row& row) { return row.optional_integer(0); }, run_id));
    nlohmann::json source_recovery = nullptr;
    if (current->status == "failed")
        if (auto offer = TRY(find_source_read_recovery(connection, current->worker_id, run_id)))
            source_recovery = serialize_reopen_run_page_request(*offer);

    nlohmann::json state = nlohmann::json::object();
    state["sourceRecovery"] = std::move(source_recovery);
    state["runtimeKind"] = TRY(run_owns_execution_session(connection, profile_id, run_id)) ? "local" : "browser";
    state["profileId"] = profile_id;
    state["runId"] = run_id;
    state["status"] = current->status;
    state["resumeAt"] = optional_number(resume_at ? *resume_at : std::nullopt);
    state["workerId"] = current->worker_id;
    state["workerName"] = current->worker_name;
    state["stepId"] = current->step_id;
    state["stepRunId"] = current->step_run_id;
    state["repairRevision"] = current->repair_revision;
    state["stepType"] = current->step_type;
    state["stepLabel"] = current->step_label;
    state["position"] = current->position;
    state["error"] = current->error;
    state["approvalRequired"] = pending;
    state["approvalDetail"] = std::move(detail);
    state["approvalReview"] = std::move(review);
    state["taskCalls"] = TRY(task_calls::list_task_call_invocations(connection, run_id));
    return std::optional<nlohmann::json>(std::move(state));
}

namespace {

void send_focused_run_state(const platform::shell::AppHandle& app, Result<std::optional<nlohmann::json>> state) {
    if (!state) {
        std::cerr << "[tovik-browser] could not load run state: " << state.error() << '\n';
        return;
    }
    if (!*state)
        return;
    (*state)->erase("approvalDetail");
    app.shell().emit_event("focused-run-state", **state);
}

}  // namespace

void emit_focused_run_state(const platform::shell::AppHandle& app, std::string_view runtime_id,
                            std::string_view run_id) {
    send_focused_run_state(app, [&]() -> Result<std::optional<nlohmann::json>> {
        store::Database connection = TRY(store::open_database());
        return load_focused_run_state(connection, runtime_id, run_id);
    }());
}

void emit_focused_run_state(const platform::shell::AppHandle& app, store::Database& connection,
                            std::string_view runtime_id, std::string_view run_id) {
    send_focused_run_state(app, load_focused_run_state(connection, runtime_id, run_id));
}

}  // namespace tovik::runs
