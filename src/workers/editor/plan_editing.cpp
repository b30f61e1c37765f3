#include "workers/editor/plan_editing.h"

#include "records/engine/json_forms.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "workers/plans/plan_validation.h"
#include "workers/plans/plan_versions.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

constexpr const char* k_draft_gone = "This plan draft is no longer available";

}  // namespace

records::ResponsibilityPlanDefinition compose_draft_plan(const records::ResponsibilityPlanDefinition& parent,
                                                         const records::SavePlanDraftInput& input) {
    records::ResponsibilityPlanDefinition plan;
    plan.version = 1;
    plan.worker_id = input.worker_id;
    plan.title = parent.title;
    plan.template_id = parent.template_id;
    plan.template_version = parent.template_version;
    plan.responsibility_category = parent.responsibility_category;
    plan.steps = input.steps;
    plan.workstreams = input.workstreams.empty() ? parent.workstreams : input.workstreams;
    plan.connections = input.connections ? *input.connections : parent.connections;
    plan.validation_state = "draft";
    return plan;
}

Result<records::ResponsibilityPlanVersion> begin_plan_edit(store::Database& connection, std::string_view worker_id) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (auto open = TRY(find_open_plan_draft(connection, worker_id))) {
        records::ResponsibilityPlanVersion draft = TRY(load_plan_version(connection, open->id));
        TRY(transaction.commit());
        return draft;
    }
    auto worker = TRY(query_worker_summary(connection, worker_id));
    if (!worker)
        return fail("Task not found");
    records::ResponsibilityPlanVersion active = TRY(ensure_active_plan_version(connection, *worker));

    int64_t number = TRY(next_plan_version_number(connection, worker->id));
    std::string id = store::new_id("plan");
    auto insert = TRY(connection.prepare(
        "INSERT INTO responsibility_plan_versions (id, worker_id, version_number, parent_version_id, status, "
        "plan_json, change_summary, source, actor, validation_state, created_at, activated_at, template_id, "
        "template_version) VALUES (?1, ?2, ?3, ?4, 'draft', ?5, 'Draft changes', 'plan_editor', 'user', 'valid', "
        "?6, NULL, ?7, ?8)"));
    TRY(insert.bind_all(id, worker->id, number, active.id, records::serialize_plan_definition(active.plan),
                        store::now_ms(), active.plan->template_id, active.plan->template_version));
    TRY(insert.run());
    records::ResponsibilityPlanVersion draft = TRY(load_plan_version(connection, id));
    TRY(transaction.commit());
    return draft;
}

Result<records::ResponsibilityPlanVersion> save_plan_draft(store::Database& connection,
                                                           const records::SavePlanDraftInput& input,
                                                           const std::optional<std::string>& opened_revision) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto lookup = TRY(connection.prepare(
        "SELECT p.plan_json,p.id,w.active_plan_version_id FROM responsibility_plan_versions d "
        "JOIN responsibility_plan_versions p ON p.id=d.parent_version_id AND p.worker_id=d.worker_id "
        "JOIN workers w ON w.id=d.worker_id WHERE d.id=?1 AND d.worker_id=?2 AND d.status='draft'"));
    TRY(lookup.bind_all(input.draft_version_id, input.worker_id));
    if (!TRY(lookup.step()))
        return fail(k_draft_gone);
    std::string parent_json = TRY(lookup.row().text(0));
    std::string parent_id = TRY(lookup.row().text(1));
    std::optional<std::string> active_id = TRY(lookup.row().optional_text(2));

    records::ResponsibilityPlanDefinition parent =
        TRY(records::read_from_text<records::ResponsibilityPlanDefinition>(parent_json));
    if (active_id != parent_id)
        return fail(
            "This task changed after the draft was opened. Reopen it before saving so newer changes are preserved.");

    TRY(check_draft_revision(connection, input.worker_id, input.draft_version_id, opened_revision));
    records::ResponsibilityPlanDefinition plan = compose_draft_plan(parent, input);
    TRY(validate_plan_with_call_checks(connection, plan));
    auto update = TRY(connection.prepare(
        "UPDATE responsibility_plan_versions SET plan_json=?3,change_summary='Saved task draft',validation_state=?4 "
        "WHERE id=?1 AND worker_id=?2 AND status='draft'"));
    TRY(update.bind_all(input.draft_version_id, input.worker_id, records::serialize_plan_definition(plan),
                        plan.validation_state));
    TRY(update.run());
    records::ResponsibilityPlanVersion draft = TRY(load_plan_version(connection, input.draft_version_id));
    TRY(transaction.commit());
    return draft;
}

Result<> cancel_plan_edit(store::Database& connection, std::string_view worker_id, std::string_view draft_version_id,
                          const std::optional<std::string>& opened_revision) {
    std::optional<store::Transaction> transaction;
    if (opened_revision) {
        transaction.emplace(TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate)));
        TRY(check_draft_revision(connection, worker_id, draft_version_id, opened_revision));
    }
    auto statement = TRY(connection.prepare(
        "DELETE FROM responsibility_plan_versions WHERE id=?1 AND worker_id=?2 AND status='draft'"));
    TRY(statement.bind_all(draft_version_id, worker_id));
    TRY(statement.run());
    if (connection.changes() == 0)
        return fail(k_draft_gone);
    if (transaction)
        TRY(transaction->commit());
    return {};
}

}  // namespace tovik::workers
