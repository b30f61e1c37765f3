#include "runs/control/focused_run_state.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"
#include "platform/shell/event_payload.h"
#include "platform/shell/shell.h"
#include "records/runs/run_status.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "run_records/runtime_binding_condition.h"
#include "runs/recovery/gone_page_repair.h"
#include "runs/recovery/source_read_recovery.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/invocations/invocation_list.h"

namespace tovik::runs {

namespace {

// What the run itself holds, on every row the current-step read answers.
struct RunHeader {
    std::string status;
    std::string worker_id;
    std::string worker_name;
    std::string error;
    std::optional<std::int64_t> resume_at;
    bool local = false;
    bool has_task_calls = false;
};

// The step a run is on; the defaults are what the state shows when no step is under way.
struct CurrentStep {
    std::string status;
    std::string step_id;
    std::string step_type;
    std::string step_label;
    std::int64_t position = -1;
    std::string approval_state = "not_required";
    std::string settings = "{}";
    std::string step_run_id;
    std::int64_t repair_revision = 0;
    std::int64_t attempt_count = 0;
    std::optional<std::int64_t> approval_requested_at;
    std::optional<std::string> approval_page;  // JSON text: the page the approval was asked on
};

// The rank of a step run under way as the current step: a pending approval, then a
// failure, a wait, a running step, and last a group or call in progress; nothing for a
// status that never makes a step the current one.
std::optional<int> current_step_rank(std::string_view status) {
    namespace statuses = records::step_run_statuses;
    if (status == statuses::approval_required)
        return 4;
    if (status == statuses::failed)
        return 3;
    if (status == statuses::waiting)
        return 2;
    if (status == statuses::running)
        return 1;
    if (status == statuses::iterating || status == statuses::waiting_for_child)
        return 0;
    return std::nullopt;
}

Result<RunHeader> read_run_header(const store::Row& row) {
    return RunHeader{TRY(row.text(0)),    TRY(row.text(1)),    TRY(row.text(2)),   TRY(row.text(3)),
                     TRY(row.optional_integer(4)), TRY(row.boolean(5)), TRY(row.boolean(6))};
}

Result<CurrentStep> read_current_step(const store::Row& row) {
    return CurrentStep{TRY(row.text(7)),     TRY(row.text(8)),     TRY(row.text(9)),  TRY(row.text(10)),
                       TRY(row.integer(11)), TRY(row.text(12)),    TRY(row.text(13)), TRY(row.text(14)),
                       TRY(row.integer(15)), TRY(row.integer(16)), TRY(row.optional_integer(17)),
                       TRY(row.optional_text(18))};
}

// The run, bound to the runtime (its binding tested for the run's row alone), with each of
// its step runs under way (a few at most, read through the index of those alone, its
// condition repeated word for word as SQLite requires to use it, in the index's order,
// which the one run row leaves to sort nothing): the state sent at each step then costs
// the same however long the run has gone on. One statement answers everything the state
// needs but the rare task calls and source-read offer; it sorts nothing and tests each
// status without a list of its own, which SQLite would build as a temporary table at every
// step. `local` is the run's ownership of a local execution session as
// run_owns_execution_session reads it. A run without a step under way answers one row with
// a NULL step run.
constexpr std::string_view current_step_query_head = R"sql(
SELECT r.status,w.id,w.name,COALESCE(r.error_summary,''),r.resume_at,
EXISTS(SELECT 1 FROM local_execution_sessions l WHERE l.runtime_id=?2 AND l.run_id=r.id AND l.worker_id=r.worker_id),
EXISTS(SELECT 1 FROM task_call_invocations c WHERE c.child_run_id=r.id)
  OR EXISTS(SELECT 1 FROM task_call_invocations c WHERE c.parent_run_id=r.id),
sr.status,COALESCE(sr.worker_step_id,s.id,''),COALESCE(sr.step_type_snapshot,s.step_type,''),
COALESCE(sr.label_snapshot,s.label,''),COALESCE(sr.position,-1),
COALESCE(sr.approval_state,'not_required'),COALESCE(sr.repair_config_json,sr.config_json_snapshot,'{}'),
COALESCE(sr.id,''),(SELECT COUNT(*) FROM worker_step_target_repairs WHERE worker_step_run_id=sr.id),
COALESCE(sr.attempt_count,0),sr.approval_requested_at,sr.approval_page_json
FROM worker_runs r JOIN workers w ON w.id=r.worker_id
LEFT JOIN worker_step_runs sr INDEXED BY idx_worker_step_runs_in_progress ON sr.worker_run_id=r.id
  AND sr.status NOT IN ('completed','skipped') AND sr.status!='queued'
LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE r.id=?1 AND )sql";

constexpr std::string_view current_step_order = "\nORDER BY sr.position,sr.id";

struct RunAndStep {
    RunHeader run;
    CurrentStep step;
};

// The run and its current step: the step run under way of the highest rank, the later one
// among equals; the defaults when none is. Nothing when the run does not exist or is not
// bound to the runtime.
Result<std::optional<RunAndStep>> read_run_and_current_step(store::Database& connection, std::string_view profile_id,
                                                            std::string_view run_id) {
    static const std::string current_step_query = std::string(current_step_query_head) +
                                                  run_records::run_bound_to_runtime("r", "?2") +
                                                  std::string(current_step_order);
    store::Statement statement = TRY(connection.prepare(current_step_query));
    TRY(statement.bind_all(run_id, profile_id));
    std::optional<RunAndStep> found;
    std::optional<int> best_rank;
    while (TRY(statement.step())) {
        const store::Row& row = statement.row();
        if (!found)
            found.emplace(RunAndStep{TRY(read_run_header(row)), CurrentStep{}});
        auto status = TRY(row.optional_text(7));
        if (!status)
            continue;
        std::optional<int> rank = current_step_rank(*status);
        // The rows come in the order of the step runs' positions, so a later row of the same
        // rank is the later step.
        if (!rank || (best_rank && *rank < *best_rank))
            continue;
        found->step = TRY(read_current_step(row));
        best_rank = rank;
    }
    return found;
}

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

namespace {

// Whether the state holds `approvalDetail`: the state sent as an event leaves it out, so
// it neither reads the step's settings nor writes the sentence.
enum class ApprovalDetail { included, left_out };

// What the state is made of, read before it is put together: the run and its current step,
// and the members that only some runs hold (null, or nothing, in nearly every state).
struct StateParts {
    RunAndStep found;
    bool pending = false;
    nlohmann::json approval_page;
    nlohmann::json review;
    nlohmann::json source_recovery;
    // A failed run that cannot go on: the sentence its retry is refused with.
    nlohmann::json retry_refusal;
    std::optional<nlohmann::json> detail;
    // Nothing for a run that calls no task and was called by none: an empty list.
    std::optional<nlohmann::json> calls;
};

Result<std::optional<StateParts>> read_state_parts(store::Database& connection, std::string_view profile_id,
                                                   std::string_view run_id, ApprovalDetail approval_detail) {
    auto found = TRY(read_run_and_current_step(connection, profile_id, run_id));
    if (!found)
        return std::optional<StateParts>{};
    std::optional<StateParts> parts(std::in_place);
    parts->found = std::move(*found);
    RunHeader& run = parts->found.run;
    CurrentStep& current = parts->found.step;

    const bool pending = current.approval_state == "pending";
    parts->pending = pending;
    if (pending && (run.status == "approval_required" || run.status == "paused") &&
        records::is_website_changing_step_type(current.step_type)) {
        nlohmann::json review = nlohmann::json::object();
        review["stepRunId"] = current.step_run_id;
        review["attemptCount"] = current.attempt_count;
        review["repairRevision"] = current.repair_revision;
        review["requestedAt"] = optional_number(current.approval_requested_at);
        parts->review = std::move(review);
    }
    // The page the approval was asked on, as the person is shown it beside the action: its
    // address and the element as the page shows it. Nothing while it is still being read.
    if (pending && records::is_website_changing_step_type(current.step_type) && current.approval_page)
        if (auto page = json::parse(*current.approval_page); page && page->is_object())
            parts->approval_page = std::move(*page);

    if (run.status == "failed") {
        if (auto offer = TRY(find_source_read_recovery(connection, run.worker_id, run_id)))
            parts->source_recovery = serialize_reopen_run_page_request(*offer);
        // The controls offer no retry that the engine refuses; they say its sentence instead.
        store::CarrierCheck carriers(connection, store::RepairTime::later);
        if (auto refusal = TRY(read_retry_refusal(connection, run_id, carriers)))
            parts->retry_refusal = std::move(*refusal);
    }

    if (approval_detail == ApprovalDetail::included) {
        // Only the sentence of a pending website action reads the step's settings.
        parts->detail.emplace(nullptr);
        if (pending && records::is_website_changing_step_type(current.step_type)) {
            auto parsed = json::parse(current.settings);
            nlohmann::json settings =
                parsed && parsed->is_object() ? std::move(*parsed) : nlohmann::json::object();
            std::string text =
                format_approval_detail(current.step_type, settings, approval_target(settings, current.step_label));
            // An action whose earlier attempt reached the website from a page that ended with
            // its process says so first, before anything else the person reads.
            store::CarrierCheck carriers(connection, store::RepairTime::later);
            if (auto notice = TRY(read_remade_action_notice(connection, current.step_run_id, current.step_type,
                                                            current.attempt_count + 1, carriers)))
                text = *notice + "\n\n" + text;
            *parts->detail = std::move(text);
        }
    }
    // A run that calls no task and was called by none, as nearly every run, is not asked
    // again for its calls.
    if (run.has_task_calls)
        parts->calls = TRY(task_calls::list_task_call_invocations(connection, run_id));
    return parts;
}

// The state's members, each added once in the order of its key, to `state`: a JSON object
// (StateObject) for a caller that reads the state, or its text for the event sent at every
// step of a run (platform::shell::EventPayloadObject), which then builds no value first.
// The read texts are moved into an object rather than copied.
template <class State>
void put_state(State& state, StateParts& parts, std::string_view profile_id, std::string_view run_id) {
    RunHeader& run = parts.found.run;
    CurrentStep& current = parts.found.step;
    if (parts.detail)
        state.add_value("approvalDetail", std::move(*parts.detail));
    state.add_value("approvalPage", std::move(parts.approval_page));
    state.add_bool("approvalRequired", parts.pending);
    state.add_value("approvalReview", std::move(parts.review));
    state.add_text("error", std::move(run.error));
    state.add_integer("position", current.position);
    state.add_text("profileId", profile_id);
    state.add_integer("repairRevision", current.repair_revision);
    if (run.resume_at)
        state.add_integer("resumeAt", *run.resume_at);
    else
        state.add_null("resumeAt");
    state.add_value("retryRefusal", std::move(parts.retry_refusal));
    state.add_text("runId", run_id);
    state.add_text("runtimeKind", std::string_view(run.local ? "local" : "browser"));
    state.add_value("sourceRecovery", std::move(parts.source_recovery));
    state.add_text("status", std::move(run.status));
    state.add_text("stepId", std::move(current.step_id));
    state.add_text("stepLabel", std::move(current.step_label));
    state.add_text("stepRunId", std::move(current.step_run_id));
    state.add_text("stepType", std::move(current.step_type));
    if (parts.calls)
        state.add_value("taskCalls", std::move(*parts.calls));
    else
        state.add_empty_array("taskCalls");
    state.add_text("workerId", std::move(run.worker_id));
    state.add_text("workerName", std::move(run.worker_name));
}

// The state as a JSON object, its members added at the object's end, where the sorted
// object keeps them, so that none is looked for among the others.
class StateObject {
public:
    void add_value(std::string_view key, nlohmann::json value) {
        json::add_member_in_key_order(m_state, key, std::move(value));
    }
    void add_text(std::string_view key, std::string&& text) { add_value(key, std::move(text)); }
    void add_text(std::string_view key, std::string_view text) { add_value(key, text); }
    void add_integer(std::string_view key, std::int64_t value) { add_value(key, value); }
    void add_bool(std::string_view key, bool value) { add_value(key, value); }
    void add_null(std::string_view key) { add_value(key, nullptr); }
    void add_empty_array(std::string_view key) { add_value(key, nlohmann::json::array()); }
    nlohmann::json take() { return std::move(m_state); }

private:
    nlohmann::json m_state = nlohmann::json::object();
};

Result<std::optional<nlohmann::json>> read_focused_run_state(store::Database& connection, std::string_view profile_id,
                                                             std::string_view run_id, ApprovalDetail approval_detail) {
    auto parts = TRY(read_state_parts(connection, profile_id, run_id, approval_detail));
    if (!parts)
        return std::optional<nlohmann::json>{};
    StateObject state;
    put_state(state, *parts, profile_id, run_id);
    return std::optional<nlohmann::json>(state.take());
}

// The state as the text of the event, without `approvalDetail`.
Result<std::optional<std::string>> read_focused_run_state_text(store::Database& connection,
                                                               std::string_view profile_id, std::string_view run_id) {
    auto parts = TRY(read_state_parts(connection, profile_id, run_id, ApprovalDetail::left_out));
    if (!parts)
        return std::optional<std::string>{};
    // About the size of a state whose texts are short, so that the text grows once at most.
    platform::shell::EventPayloadObject state(512);
    put_state(state, *parts, profile_id, run_id);
    return std::optional<std::string>(state.take());
}

}  // namespace

Result<std::optional<nlohmann::json>> load_focused_run_state(store::Database& connection,
                                                             std::string_view profile_id, std::string_view run_id) {
    return read_focused_run_state(connection, profile_id, run_id, ApprovalDetail::included);
}

namespace {

void send_focused_run_state(const platform::shell::AppHandle& app, Result<std::optional<std::string>> state) {
    if (!state) {
        std::cerr << "[tovik-browser] could not load run state: " << state.error() << '\n';
        return;
    }
    if (!*state)
        return;
    app.shell().emit_event_text("focused-run-state", std::move(**state));
}

}  // namespace

void emit_focused_run_state(const platform::shell::AppHandle& app, std::string_view runtime_id,
                            std::string_view run_id) {
    if (!app.shell().receives_events())
        return;
    send_focused_run_state(app, [&]() -> Result<std::optional<std::string>> {
        store::Database connection = TRY(store::open_database());
        return read_focused_run_state_text(connection, runtime_id, run_id);
    }());
}

void emit_focused_run_state(const platform::shell::AppHandle& app, store::Database& connection,
                            std::string_view runtime_id, std::string_view run_id) {
    if (!app.shell().receives_events())
        return;
    send_focused_run_state(app, read_focused_run_state_text(connection, runtime_id, run_id));
}

}  // namespace tovik::runs
