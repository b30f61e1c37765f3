/*
 * Opens a call from a running parent step to a child task, or answers the invocation that the step
 * already owns. A new call is checked against the parent's live attempt, the pinned version and
 * the child's profile; the parent's recorded outputs are then resolved into inputs and frozen with
 * the definition. Contracts are built from that frozen copy before the first write. The writes
 * charge the root's budget, create the child run with its step runs, store the invocation, and set
 * the parent waiting and the child ready to start. No transaction is begun here, so a failure
 * among the writes relies on the caller to roll back.
 */
#include "runs/calls/task_call_open.h"

#include <limits>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "records/workers/step_type.h"
#include "records/task_calls/task_calls.h"
#include "records/workers/website_step_types.h"
#include "run_records/run_writes.h"
#include "run_records/step_run_transitions.h"
#include "run_records/step_run_writes.h"
#include "runs/calls/bound_actions.h"
#include "runs/calls/called_task_browser.h"
#include "runs/control/execution_control_state.h"
#include "runs/local/local_run_start.h"
#include "store/sqlite/query.h"
#include "support/crypto.h"
#include "task_calls/callables/callable_execution_scope.h"
#include "task_calls/invocations/callable_inputs.h"
#include "task_calls/websites/called_action_websites.h"
#include "task_calls/callables/callable_versions.h"
#include "task_calls/invocations/frozen_invocation.h"
#include "task_calls/invocations/parent_call_guard.h"
#include "task_calls/invocations/source_receipts.h"

namespace tovik::runs {

namespace {

// Bound on the call step's settings text, handed to the JSON reader.
constexpr std::size_t k_largest_settings = 262'144;
// Bound on the summed JSON text of the receipts read for one call, 8 MiB.
constexpr std::size_t k_largest_receipts = 8'388'608;
// Bound on the serialized frozen invocation, 10 MiB.
constexpr std::size_t k_largest_frozen = 10'485'760;
// The budget update in charge_root_for_call writes the same 10000 as a literal in its SQL, so the
// two must change together.
constexpr std::int64_t k_action_attempt_limit = 10'000;

// 1 to 200 bytes without a C0 or C1 control character or DEL.
bool is_run_identity(std::string_view text) {
    if (text.empty() || text.size() > 200)
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20; the cast
        // keeps ordinary UTF-8 text from being refused.
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7f)
            return false;
        // U+0080 to U+009F are written as C2 80 to C2 9F.
        if (byte == 0xc2 && index + 1 < text.size()) {
            // For example C2 85 (U+0085) is refused, while C2 A0 (U+00A0) passes.
            auto next = static_cast<unsigned char>(text[index + 1]);
            if (next >= 0x80 && next <= 0x9f)
                return false;
        }
    }
    return true;
}

// Two absent authorities are equal and an absent one differs from a present one. When both are
// present, the id and the origins must match, so the same authority with changed origins counts as
// different.
bool same_inherited(const std::optional<records::InheritedBrowserAuthority>& left,
                    const std::optional<records::InheritedBrowserAuthority>& right) {
    if (!left || !right)
        return !left && !right;
    return left->authority_id == right->authority_id && left->origins == right->origins;
}

// What the parent's live attempt contributes: the worker id to refuse a task calling itself, the
// position that limits which outputs may be read, and the settings that hold the call
// configuration.
struct ParentAttempt {
    std::string worker_id;
    std::int64_t position = 0;
    std::string settings;
};

Result<ParentAttempt> read_parent_attempt(const store::Row& row) {
    // Null settings become empty text, so judging them is left to read_call_configuration rather
    // than failing the row read.
    return ParentAttempt{TRY(row.text(0)), TRY(row.integer(1)), TRY(row.optional_text(2)).value_or("")};
}

// What a repeated open of the same parent step answers: the invocation it already owns.
Result<std::optional<task_calls::TaskCallInvocation>> existing_invocation(
    store::Database& connection, const OpenInvocationRequest& request,
    const std::optional<records::InheritedBrowserAuthority>& inherited) {
    // The lookup goes by the parent step run alone, not by attempt. If attempt 1 opened the call
    // and attempt 2 asks again, the row of attempt 1 is found and the comparison below refuses it,
    // so a step run does not gain a second child.
    auto id = TRY(store::query_row(
        connection, "SELECT id FROM task_call_invocations WHERE parent_step_run_id=?1",
        [](const store::Row& row) { return row.text(0); }, request.parent_step_run_id));
    if (!id)
        return std::optional<task_calls::TaskCallInvocation>{};
    task_calls::TaskCallInvocation invocation = TRY(task_calls::load_task_call_invocation(connection, *id));
    // The requested invocation id and child run id are not compared, so a repeat may bring fresh
    // ones and still get the stored call. For a local child the profile id contains the child run
    // id, so there a different run id does show up as a mismatch.
    if (invocation.parent_run_id != request.parent_run_id || invocation.parent_attempt != request.parent_attempt ||
        invocation.parent_profile_id != request.parent_profile_id ||
        invocation.child_profile_id != request.child_profile_id)
        return fail("This call step already owns a different invocation; retries must review its existing child");
    records::FrozenInvocation frozen = TRY(task_calls::load_verified_frozen_invocation(connection, invocation));
    // Compared with the verified frozen copy, because the existing child was set up under that
    // authority and would otherwise go on under one that the parent no longer has.
    if (!same_inherited(frozen.inherited_authority, inherited))
        return fail("The parent's inherited website authority changed. Start a reviewed new call.");
    const std::string& status = invocation.status;
    // A call in another status is returned as it stands, without asking whether the parent is
    // still current, so a repeat can still read how it ended.
    if (status == "active" || status == "paused" || status == "needs_review") {
        // Checked before the status so that a stale parent is reported as such, rather than being
        // told to resume the child.
        TRY(task_calls::require_parent_call_current(connection, invocation, task_calls::ParentPause::refused));
        if (status != "active")
            return fail("Review or resume the existing child invocation before dispatching it");
    }
    return std::optional<task_calls::TaskCallInvocation>(std::move(invocation));
}

// The configuration of the call step, read as the parent recorded it.
Result<records::CallConfiguration> read_call_configuration(std::string_view settings) {
    nlohmann::json value = TRY(task_calls::read_recorded_json(settings, k_largest_settings));
    auto configuration = records::read_from_value<records::CallConfiguration>(value);
    if (!configuration)
        return fail("Invalid pinned task call: " + configuration.error());
    // The rest of this code depends on waiting: the parent step is parked until the child ends.
    // The failure behavior is stored on the invocation as text, so an unknown word is stopped here
    // before it is recorded.
    if (!configuration->wait_for_result ||
        (configuration->failure_behavior != "pause" && configuration->failure_behavior != "continue" &&
         configuration->failure_behavior != "stop"))
        return fail("This call must wait for its result and declare a supported failure policy");
    return std::move(*configuration);
}

// The parent's recorded values the bindings name, each (node, output key) read once.
Result<std::vector<task_calls::SourceReceipt>> read_bound_receipts(store::Database& connection,
                                                                   const OpenInvocationRequest& request,
                                                                   const records::CallConfiguration& configuration,
                                                                   std::int64_t call_position) {
    // The result can be shorter than the list of bindings: other kinds of source, repeated keys
    // and outputs without a receipt add nothing.
    std::vector<task_calls::SourceReceipt> receipts;
    std::vector<std::pair<std::string, std::string>> read;
    std::size_t total = 0;
    for (const records::InputBinding& binding : configuration.input_bindings) {
        const auto* source = std::get_if<records::StepOutputSource>(&binding.source);
        if (!source)
            continue;
        std::pair<std::string, std::string> key{source->step_id, source->output_key};
        if (std::ranges::find(read, key) != read.end())
            continue;
        // Noted before the read, so an output that turns out to have no receipt is not looked up
        // again for the next binding.
        read.push_back(key);
        // The order and position arguments restrict the read to outputs recorded before the call
        // step.
        auto receipt = TRY(task_calls::read_source_receipt(connection, request.parent_run_id, source->step_id,
                                                           source->output_key, task_calls::SourceOrder::before_position,
                                                           call_position));
        // A missing output is no error at this point; the inputs are judged later, in
        // resolve_callable_inputs.
        if (!receipt)
            continue;
        std::size_t size = json::to_text(receipt->value).size();
        // The sum stops at the largest size_t instead of wrapping round to a small number that
        // would pass the limit. With 8,388,600 bytes read, a receipt of 8 bytes reaches the limit
        // and is accepted, while one of 10 bytes makes 8,388,610 and is refused.
        total = size > std::numeric_limits<std::size_t>::max() - total ? std::numeric_limits<std::size_t>::max()
                                                                        : total + size;
        if (total > k_largest_receipts)
            return fail("The mapped source receipts exceed the 8 MiB read limit");
        receipts.push_back(std::move(*receipt));
    }
    return receipts;
}

// Gives null for an absent key, so a connection entry in the contract keeps the same six keys
// whatever the plan left out.
nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nlohmann::json() : *found;
}

// The plan's connections that feed `node_id`, as a step contract lists them.
nlohmann::json incoming_connections_of_step(const nlohmann::json& plan, const std::string& node_id) {
    nlohmann::json incoming = nlohmann::json::array();
    auto connections = plan.find("connections");
    if (connections == plan.end() || !connections->is_array())
        return incoming;
    for (const nlohmann::json& connection : *connections) {
        // A connection without toStepId compares as null, which equals no node id, so it is
        // skipped rather than reported.
        if (!connection.is_object() || connection.value("toStepId", nlohmann::json()) != node_id)
            continue;
        // The target step is left out because the list already belongs to it, and the plan's
        // connectionKind is renamed to kind.
        incoming.push_back({{"fromStepId", member_or_null(connection, "fromStepId")},
                            {"outputKey", member_or_null(connection, "outputKey")},
                            {"inputKey", member_or_null(connection, "inputKey")},
                            {"dataType", member_or_null(connection, "dataType")},
                            {"kind", member_or_null(connection, "connectionKind")},
                            {"required", member_or_null(connection, "required")}});
    }
    return incoming;
}

// An action's contract together with the plan step that owns it; insert_child_run writes both into
// the action's step run.
struct ActionContract {
    std::string node_id;
    nlohmann::json contract;
};

// The production contract of every enabled frozen action, under the action's id.
Result<std::map<std::string, ActionContract>> build_action_contracts(const records::FrozenInvocation& frozen,
                                                                    const std::set<std::string>& website_scope) {
    const nlohmann::json& plan = frozen.definition.plan;
    // A plan that is not an object gets the end iterator, and the test below looks at is_object
    // first so that the iterator is not dereferenced.
    auto steps = plan.is_object() ? plan.find("steps") : plan.end();
    if (!plan.is_object() || steps == plan.end() || !steps->is_array())
        return fail("Missing callable plan nodes");
    std::map<std::string, ActionContract> contracts;
    for (const records::ActionSnapshot& action : frozen.actions) {
        // insert_child_run skips disabled actions in the same way. The two filters must agree, or
        // an action would reach the insert without a contract and fail there, after writes have
        // begun.
        if (!action.enabled)
            continue;
        const nlohmann::json* node = nullptr;
        // Finds the plan step whose workerStepIds lists the action. The first match wins, and
        // malformed steps are passed over; an action that no step lists fails the whole call.
        for (const nlohmann::json& step : *steps) {
            auto ids = step.is_object() ? step.find("workerStepIds") : step.end();
            if (step.is_object() && ids != step.end() && ids->is_array() &&
                std::ranges::find(*ids, nlohmann::json(action.id)) != ids->end()) {
                node = &step;
                break;
            }
        }
        if (!node)
            return fail("Missing callable action owner");
        nlohmann::json contract = TRY(verify_bound_action(frozen.definition, action));
        // The action's settings are checked against the caller's website scope as they stand after
        // the inputs were resolved, so a website brought in by an input is covered too.
        TRY(task_calls::check_called_action_websites(action.config, website_scope));
        if (!contract.is_object())
            return fail("The production action validator must return a complete object contract");
        auto node_id = node->find("id");
        if (node_id == node->end() || !node_id->is_string())
            return fail("Missing callable node identity");
        // Set after verification, so the connections read from the plan replace an incoming member
        // that the validator may have returned.
        contract["incoming"] = incoming_connections_of_step(plan, node_id->get<std::string>());
        contracts[action.id] = {node_id->get<std::string>(), std::move(contract)};
    }
    return contracts;
}

// The root's budget: a first call of the parent makes its root row and charges every
// earlier attempt to it; then one more call is counted.
Result<> charge_root_for_call(store::Database& connection, const OpenInvocationRequest& request) {
    // The root is the calling parent itself, since calls are one level deep. A root row that
    // already exists is not charged again for earlier attempts.
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM task_call_roots WHERE root_run_id=?1)",
                               request.parent_run_id))) {
        // The running attempt of the call step is already a row here, so it is counted along with
        // the earlier ones.
        std::int64_t attempts = TRY(store::query_integer(
            connection, "SELECT COUNT(*) FROM worker_step_attempts WHERE worker_run_id=?1", request.parent_run_id));
        // Exactly 10,000 attempts pass this test but fail the update below, which needs fewer than
        // 10,000.
        if (attempts > k_action_attempt_limit)
            return fail("This root run has exhausted its callable action-attempt budget");
        TRY(store::execute(connection,
                           "INSERT INTO task_call_roots(root_run_id,invocations_used,action_attempts_used,created_at) "
                           "VALUES(?1,0,?2,?3)",
                           request.parent_run_id, attempts, request.now));
        // One charge row is written for each attempt just counted, so the new root's
        // action_attempts_used agrees with its charge rows. The parent's run id serves as both the
        // run and the root.
        TRY(store::execute(connection,
                           "INSERT INTO task_call_action_charges(step_run_id,attempt_number,run_id,root_run_id) "
                           "SELECT worker_step_run_id,attempt_number,worker_run_id,worker_run_id FROM "
                           "worker_step_attempts WHERE worker_run_id=?1",
                           request.parent_run_id));
    }
    // Test and increment are one statement, so the count cannot pass its limit. The 25th call
    // raises 24 to 25; the 26th matches no row.
    TRY(store::execute(connection,
                       "UPDATE task_call_roots SET invocations_used=invocations_used+1 WHERE root_run_id=?1 AND "
                       "invocations_used<25 AND action_attempts_used<10000",
                       request.parent_run_id));
    // No changed row means that one of the two limits was reached, and the message therefore names
    // both.
    if (connection.changes() != 1)
        return fail("This root run has exhausted its callable invocation or action-attempt budget");
    return {};
}

// Writes the child run and then one step run for each enabled action, using the resolved settings
// of the frozen copy rather than those of the definition.
Result<> insert_child_run(store::Database& connection, const OpenInvocationRequest& request,
                          const records::FrozenInvocation& frozen,
                          const std::map<std::string, ActionContract>& contracts) {
    TRY(run_records::insert_child_call_run(connection, request.child_run_id, frozen.definition.task_id, request.now,
                                           frozen.definition.plan_version_id, json::to_text(frozen.definition.plan)));
    for (const records::ActionSnapshot& action : frozen.actions) {
        if (!action.enabled)
            continue;
        auto contract = contracts.find(action.id);
        if (contract == contracts.end())
            return fail("Missing callable action contract");
        bool changes_website = records::is_website_changing_step_type(action.step_type);
        // The step run id is derived from the child run and the action's position: run c1 with an
        // action at position 3 gives c1:action:3. Positions must therefore be distinct among the
        // enabled actions of a run.
        TRY(run_records::insert_child_call_step_run(
            connection, request.child_run_id + ":action:" + std::to_string(action.position), request.child_run_id,
            action.id, action.position, contract->second.node_id, action.step_type, action.label,
            json::to_text(action.config), json::to_text(contract->second.contract),
            changes_website ? "pending" : "not_required"));
    }
    return {};
}

}  // namespace

Result<task_calls::TaskCallInvocation> open_task_call_invocation(
    store::Database& connection, const OpenInvocationRequest& request,
    const std::optional<records::InheritedBrowserAuthority>& inherited, const std::set<std::string>& website_scope) {
    if (inherited)
        TRY(task_calls::validate_inherited_authority(*inherited));
    // These ids go into rows and, for the child run, into derived ids, so they are checked before
    // the first query uses them.
    for (const std::string* identity : {&request.invocation_id, &request.child_run_id, &request.parent_run_id,
                                        &request.parent_step_run_id, &request.parent_profile_id,
                                        &request.child_profile_id})
        if (!is_run_identity(*identity))
            return fail("Invalid callable run identity");
    if (request.parent_attempt < 1 || request.now < 1)
        return fail("A callable invocation needs a current attempt and timestamp");
    // Must come before the parent query. A first open leaves the parent waiting for its child, so
    // a repeated open would otherwise be refused as stale instead of getting its invocation.
    if (auto existing = TRY(existing_invocation(connection, request, inherited)))
        return std::move(*existing);

    // One row comes back only when the step, its attempt, the run and the runtime binding all say
    // running at once. The attempt must be both the step's latest and the one requested, and the
    // binding must be for the requested profile, so a late request from an earlier attempt finds
    // nothing.
    auto parent = TRY(store::query_row(
        connection,
        "SELECT r.worker_id,s.position,s.config_json_snapshot FROM worker_runs r JOIN worker_step_runs s ON "
        "s.worker_run_id=r.id JOIN execution_runtime_bindings b ON b.run_id=r.id AND b.worker_id=r.worker_id JOIN "
        "worker_step_attempts a ON a.worker_step_run_id=s.id AND a.attempt_number=s.attempt_count AND "
        "a.worker_run_id=r.id WHERE r.id=?1 AND s.id=?2 AND s.step_type_snapshot='call_task' AND s.status='running' "
        "AND s.attempt_count=?3 AND a.status='running' AND r.status='running' AND b.profile_id=?4 AND "
        "b.control_state='running'",
        read_parent_attempt, request.parent_run_id, request.parent_step_run_id, request.parent_attempt,
        request.parent_profile_id));
    if (!parent)
        return fail("The parent call attempt is stale, paused, stopped, or not currently authorized to run");
    records::CallConfiguration configuration = TRY(read_call_configuration(parent->settings));
    // A run that is itself the child of an invocation may not call further, which is what lets the
    // invocation be stored with depth 1 and its parent as root.
    bool parent_is_child = TRY(store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM task_call_invocations WHERE child_run_id=?1)", request.parent_run_id));
    if (parent_is_child || configuration.target.task_id == parent->worker_id ||
        request.child_profile_id == request.parent_profile_id)
        return fail("A child call must be one level deep and use a separate task and browser profile");
    // Loaded by the pinned target in the parent's settings, so the call runs the version chosen
    // there.
    task_calls::LoadedCallableVersion version =
        TRY(task_calls::load_pinned_callable_version(connection, configuration.target));
    const records::Snapshot& definition = version.snapshot;
    TRY(task_calls::check_callable_execution_scope(definition));
    bool profile_ready = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM workers w JOIN browser_profiles p ON p.id=w.browser_profile_id WHERE w.id=?1 "
        "AND p.id=?2 AND p.status='ready')",
        definition.task_id, request.child_profile_id));
    // Decides how the child runs: a local one gets its own execution session, another one needs a
    // ready browser profile. It also selects the start-up at the end.
    bool local_child = all_step_settings_valid(definition);
    // For child run c1 the profile id must be exactly local-run:c1, so two local children do not
    // share a session.
    if (local_child && request.child_profile_id != "local-run:" + request.child_run_id)
        return fail("A local child needs its exact independent execution session.");
    if (!local_child && !profile_ready)
        return fail("Set up and review the child's own browser profile before calling it");
    // Either match is enough: another unfinished run of the same task, or an unfinished run of any
    // task bound to the child's profile.
    if (TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND status IN "
            "('running','paused','waiting','approval_required')) OR EXISTS(SELECT 1 FROM execution_runtime_bindings b "
            "JOIN worker_runs r ON r.id=b.run_id WHERE b.profile_id=?2 AND r.status IN "
            "('running','paused','waiting','approval_required'))",
            definition.task_id, request.child_profile_id)))
        return fail("The child's task or browser profile is already in use");
    TRY(check_called_profile_unchanged(connection, definition, request.child_profile_id));

    // The parent step's position is the bound: outputs of the call step itself or of later steps
    // cannot feed the child.
    auto receipts = TRY(read_bound_receipts(connection, request, configuration, parent->position));
    task_calls::ResolvedCallInputs inputs = TRY(
        task_calls::resolve_callable_inputs(definition, configuration.input_bindings, receipts, request.parent_run_id));
    records::FrozenInvocation frozen;
    // Copied rather than moved, because definition refers into version and is read again below for
    // the child's task id.
    frozen.definition = definition;
    frozen.inputs = std::move(inputs.inputs);
    frozen.actions = std::move(inputs.actions);
    frozen.injected_inputs = std::move(inputs.injected_inputs);
    frozen.provenance = std::move(inputs.provenance);
    frozen.inherited_authority = inherited;
    // This one text is measured, stored and hashed. Serializing again for the digest could let the
    // stored text and its digest drift apart.
    std::string frozen_text = records::write_text(frozen);
    if (frozen_text.size() > k_largest_frozen)
        return fail("The callable invocation snapshot is too large");
    // Built from the frozen actions, after inputs were resolved, so the contracts describe the
    // settings the child will run with. Doing it before the writes means a bad action costs no
    // budget.
    auto contracts = TRY(build_action_contracts(frozen, website_scope));

    // Every check passed; the writes follow.
    TRY(charge_root_for_call(connection, request));
    TRY(insert_child_run(connection, request, frozen, contracts));
    // Parameter 2 fills both the parent and the root run id, and parameter 14 both timestamps. The
    // status starts as active, the one unfinished status that a repeated open accepts.
    TRY(store::execute(
        connection,
        "INSERT INTO task_call_invocations(id,parent_run_id,parent_step_run_id,parent_attempt,parent_profile_id,"
        "child_run_id,child_profile_id,root_run_id,depth,task_id,version_id,version_digest,frozen_json,frozen_digest,"
        "status,failure_behavior,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?2,1,?8,?9,?10,?11,?12,'active',"
        "?13,?14,?14)",
        request.invocation_id, request.parent_run_id, request.parent_step_run_id, request.parent_attempt,
        request.parent_profile_id, request.child_run_id, request.child_profile_id, definition.task_id,
        configuration.target.version_id, configuration.target.digest, frozen_text, support::sha256_hex(frozen_text),
        configuration.failure_behavior, request.now));
    // The step is moved only after the child and the invocation exist. If it can no longer be
    // moved, the call fails and the rows written above must be rolled back.
    if (!TRY(run_records::wait_step_run_for_child(connection, request.parent_step_run_id)))
        return fail("The calling step changed before its child task could start.");
    TRY(update_execution_control_state(connection, request.parent_profile_id, request.parent_run_id,
                                       "waiting_for_child", request.now, std::nullopt));
    // A local child is admitted at once, while a browser child gets a runtime row that waits for
    // its page.
    if (local_child) {
        TRY(admit_local_execution(connection, request.child_run_id, request.now));
    } else {
        // The profile has one row, so a later run takes over the row of an earlier one. On a
        // conflict current_url is kept, and about:blank applies only to a profile without a row.
        TRY(store::execute(connection,
                           "INSERT INTO browser_runtime_state(profile_id,worker_id,run_id,current_url,control_state,"
                           "updated_at) VALUES(?1,?2,?3,'about:blank','waiting_for_page',?4) ON CONFLICT(profile_id) "
                           "DO UPDATE SET worker_id=excluded.worker_id,run_id=excluded.run_id,"
                           "control_state='waiting_for_page',updated_at=excluded.updated_at",
                           request.child_profile_id, definition.task_id, request.child_run_id, request.now));
        TRY(run_records::mark_run_browser_driven(connection, request.child_run_id));
    }
    // Read back from the store, so a new call and a repeated one are answered through the same
    // loader.
    return task_calls::load_task_call_invocation(connection, request.invocation_id);
}

}  // namespace tovik::runs
