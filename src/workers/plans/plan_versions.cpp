/*
 * Keeps each worker's plans as numbered rows in one table, with a pointer on the worker's row
 * naming the version in force. Reads of a whole version meet in load_version_of, which turns a
 * row, its worker and the stored JSON into a shown plan. Asking for the active version tries the
 * pointer first, then the newest active row, and lastly builds and stores a first plan. New drafts
 * are added beside the active version without moving the pointer, and a hash of their stored text
 * tells an editor whether the draft changed since it was opened.
 */
#include "workers/plans/plan_versions.h"

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "records/workers/plan_definition.h"
#include "run_records/worker_records.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/crypto.h"
#include "support/out_of_memory.h"
#include "workers/plans/initial_plan.h"
#include "workers/plans/plan_change_records.h"
#include "workers/plans/shown_plan.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

// Declared ahead because find_named_version must hand over a known worker, which the public
// load_plan_version has no parameter for. The definition stands in the second unnamed namespace
// below.
Result<records::ResponsibilityPlanVersion> load_version_of(store::Database& connection, std::string_view version_id,
                                                           const records::Worker* known);

// The store's own text for a one-row query that finds nothing.
constexpr const char* k_no_rows = "Query returned no rows";

// Keeps two cases apart: a missing worker row is a failure, while a row whose pointer is NULL
// succeeds with an empty optional.
Result<std::optional<std::string>> active_version_pointer(store::Database& connection, std::string_view worker_id) {
    auto statement = TRY(connection.prepare("SELECT active_plan_version_id FROM workers WHERE id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return fail(k_no_rows);
    return statement.row().optional_text(0);
}

Result<> point_worker_at(store::Database& connection, std::string_view worker_id, std::string_view version_id) {
    TRY(run_records::set_active_plan_version_quietly(connection, worker_id, version_id));
    return {};
}

// The version the worker's pointer names when it exists and reads (see
// find_active_plan_version); `known` as for load_version_of.
Result<std::optional<records::ResponsibilityPlanVersion>> find_named_version(store::Database& connection,
                                                                            std::string_view worker_id,
                                                                            const records::Worker* known) {
    // A failed pointer query, including one for an unknown worker, leaves here as an error and is
    // not taken for "no active version".
    if (auto named = TRY(active_version_pointer(connection, worker_id))) {
        // An unreadable version is not an answer: the writer repairs it. Memory that ran out
        // while reading it says nothing of the version, and goes on as it is.
        auto version = load_version_of(connection, *named, known);
        if (version)
            return std::optional<records::ResponsibilityPlanVersion>(std::move(*version));
        if (version.error().is(ErrorKind::out_of_memory))
            return fail(version.error());
    }
    // Empty covers both a NULL pointer and a pointer whose version could not be loaded, so a
    // caller cannot tell from it whether a repair or a first version is due.
    return std::optional<records::ResponsibilityPlanVersion>{};
}

// The repair of a dangling pointer and the first version; every statement on the caller's
// terms (see ensure_active_plan_version).
Result<records::ResponsibilityPlanVersion> repair_or_create_active_version(store::Database& connection,
                                                                           const records::Worker& worker) {
    if (auto named = TRY(active_version_pointer(connection, worker.id))) {
        // A dangling or unreadable pointer is repaired below; one that could not be read for
        // want of memory is no reason to repair anything.
        auto version = load_plan_version(connection, *named);
        // One return serves both outcomes that end the work here: the loaded version, or the
        // out-of-memory error passed on unchanged.
        if (version || version.error().is(ErrorKind::out_of_memory))
            return version;
    }

    // Only rows with status 'active' can take over the pointer. With active versions 3 and 5 and a
    // draft 6, version 5 is chosen. If that row cannot be read either, its error is the answer and
    // no first version is built.
    auto newest = TRY(connection.prepare(
        "SELECT id FROM responsibility_plan_versions WHERE worker_id=?1 AND status='active' "
        "ORDER BY version_number DESC LIMIT 1"));
    TRY(newest.bind_all(worker.id));
    if (TRY(newest.step())) {
        std::string version_id = TRY(newest.row().text(0));
        TRY(point_worker_at(connection, worker.id, version_id));
        return load_plan_version(connection, version_id);
    }

    // Reached only when the worker has no active row at all. Drafts may still exist, so the number
    // taken below need not be 1: with drafts 1 and 2 the new version becomes 3.
    records::ResponsibilityPlanDefinition plan = TRY(build_initial_worker_plan(connection, worker));
    std::string id = store::new_id("plan");
    int64_t now = store::now_ms();
    int64_t number = TRY(next_plan_version_number(connection, worker.id));
    auto insert = TRY(connection.prepare(
        "INSERT INTO responsibility_plan_versions (id, worker_id, version_number, parent_version_id, status, "
        "plan_json, change_summary, source, actor, validation_state, created_at, activated_at, template_id, "
        "template_version) VALUES (?1, ?2, ?3, NULL, 'active', ?4, "
        "'Created an understandable plan from the existing task.', 'legacy_adapter', 'system', 'valid', ?5, ?5, "
        "?6, ?7)"));
    // ?5 is used twice in the statement, so created_at and activated_at hold the same instant. The
    // change event below is given that same value too.
    TRY(insert.bind_all(id, worker.id, number, records::serialize_plan_definition(plan), now, plan.template_id,
                        plan.template_version));
    TRY(insert.run());
    // The pointer moves only after the row exists, so it does not name a version that has yet to
    // be inserted.
    TRY(point_worker_at(connection, worker.id, id));

    PlanChangeContext context{connection, worker.id, id, now};
    // A plan without a template still gets both template keys, with JSON null as their value, so
    // the metadata has the same keys in either case.
    nlohmann::json metadata = {
        {"source", "legacy_adapter"},
        {"stepCount", plan.steps.size()},
        {"templateId", plan.template_id ? nlohmann::json(*plan.template_id) : nlohmann::json(nullptr)},
        {"templateVersion", plan.template_version ? nlohmann::json(*plan.template_version) : nlohmann::json(nullptr)},
    };
    TRY(insert_plan_change_event(context, std::nullopt, "migration_adapted", metadata));
    // Read back from the table instead of assembled from the local values, so the caller gets the
    // same form of the plan as a later load, passed through load_shown_plan.
    return load_plan_version(connection, id);
}

}  // namespace

// Hashes the exact text, so a change in spacing or key order alone gives a new revision, and
// saving identical text again gives the same one.
std::string draft_revision(std::string_view plan_json) {
    return support::sha256_hex(plan_json);
}

// Without an opened revision the check passes and reads nothing. The answer describes the draft at
// the moment of the query only, so a caller that goes on to overwrite it needs both steps in one
// write transaction.
Result<> check_draft_revision(store::Database& connection, std::string_view worker_id, std::string_view draft_id,
                              const std::optional<std::string>& opened_revision) {
    if (!opened_revision)
        return {};
    auto read = TRY(connection.prepare(
        "SELECT plan_json FROM responsibility_plan_versions WHERE id=?1 AND worker_id=?2 AND status='draft'"));
    TRY(read.bind_all(draft_id, worker_id));
    // A deleted draft, one that has since left the 'draft' status and one belonging to another
    // worker all end here with the same message.
    if (!TRY(read.step()))
        return fail("This plan draft is no longer available");
    // If the editor opened text A and another window then saved text B, the hashes differ and the
    // save is refused. If the row holds text A again by then, the check passes.
    if (draft_revision(TRY(read.row().text(0))) != *opened_revision)
        return fail(
            "This plan draft was saved elsewhere after you opened it. Reload the task to continue from that draft; "
            "your edits here were not saved.");
    return {};
}

Result<records::ResponsibilityPlanVersion> load_plan_version(store::Database& connection,
                                                             std::string_view version_id) {
    return load_version_of(connection, version_id, nullptr);
}

namespace {

// load_plan_version; `known` (when given) is the worker as the caller has just read it,
// used instead of reading it again when the version is that worker's.
Result<records::ResponsibilityPlanVersion> load_version_of(store::Database& connection, std::string_view version_id,
                                                           const records::Worker* known) {
    // The row is read by position below, so a column added or moved in this list shifts the
    // indexes that follow it.
    auto statement = TRY(connection.prepare(
        "SELECT id,worker_id,version_number,parent_version_id,status,plan_json,change_summary,source,actor,"
        "validation_state,created_at,activated_at FROM responsibility_plan_versions WHERE id=?1"));
    TRY(statement.bind_all(version_id));
    if (!TRY(statement.step()))
        return fail(k_no_rows);
    store::Row row = statement.row();
    records::ResponsibilityPlanVersion version;
    version.id = TRY(row.text(0));
    version.worker_id = TRY(row.text(1));
    version.version_number = TRY(row.integer(2));
    version.parent_version_id = TRY(row.optional_text(3));
    version.status = TRY(row.text(4));
    std::string plan_json = TRY(row.text(5));
    version.change_summary = TRY(row.text(6));
    version.source = TRY(row.text(7));
    version.actor = TRY(row.text(8));
    version.validation_state = TRY(row.text(9));
    version.created_at = TRY(row.integer(10));
    version.activated_at = TRY(row.optional_integer(11));

    std::optional<records::Worker> read_worker;
    // The pointer names a version by id alone, so the loaded row's own worker_id decides whether
    // the known worker fits. After this block an empty read_worker means that known is set and
    // matches, which the dereference at the plan load relies on.
    if (!known || known->id != version.worker_id) {
        read_worker = TRY(query_worker_summary(connection, version.worker_id));
        if (!read_worker)
            return fail("This task is no longer available.");
    }
    // Taken from the stored column text, not from the parsed plan, because check_draft_revision
    // hashes that same column. Text serialized anew could differ and make an untouched draft look
    // changed.
    if (version.status == "draft")
        version.draft_revision = draft_revision(plan_json);
    version.plan = TRY(load_shown_plan(connection, read_worker ? *read_worker : *known, plan_json));
    return version;
}

}  // namespace

// Counts versions of every status: a worker with none gets 1, one whose highest is 7 gets 8, and
// gaps lower down stay unfilled. The number is not reserved, so it holds only while no other
// connection can insert.
Result<int64_t> next_plan_version_number(store::Database& connection, std::string_view worker_id) {
    return store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM responsibility_plan_versions WHERE worker_id=?1",
        worker_id);
}

// Only the id of `base` is used, as the parent; the content comes from `plan`. Its
// validation_state is stored as it stands, so the plan must have been validated beforehand. The
// source written here also makes find_open_plan_draft count the row as saved.
Result<std::string> insert_plan_version(store::Database& connection, std::string_view worker_id,
                                        const records::ResponsibilityPlanVersion& base,
                                        const records::ResponsibilityPlanDefinition& plan,
                                        std::string_view change_summary) {
    // The number is read and the row inserted in two statements with no transaction opened here,
    // so the caller's write transaction has to keep them together.
    int64_t number = TRY(next_plan_version_number(connection, worker_id));
    std::string id = store::new_id("plan");
    int64_t now = store::now_ms();
    auto statement = TRY(connection.prepare(
        "INSERT INTO responsibility_plan_versions (id, worker_id, version_number, parent_version_id, status, "
        "plan_json, change_summary, source, actor, validation_state, created_at, activated_at, template_id, "
        "template_version) VALUES (?1, ?2, ?3, ?4, 'draft', ?5, ?6, 'browser_editor', 'user', ?7, ?8, NULL, ?9, "
        "?10)"));
    TRY(statement.bind_all(id, worker_id, number, base.id, records::serialize_plan_definition(plan), change_summary,
                           plan.validation_state, now, plan.template_id, plan.template_version));
    TRY(statement.run());
    return id;
}

Result<records::ResponsibilityPlanVersion> ensure_active_plan_version(store::Database& connection,
                                                                      const records::Worker& worker) {
    // With a transaction already open, a second one cannot be begun on this connection, so the
    // repair joins the caller's and is kept or undone with it.
    if (!connection.is_autocommit())
        return repair_or_create_active_version(connection, worker);

    // Most calls find a readable active version and write nothing, so they take no write
    // lock. Otherwise the repair or the first version is written in one immediate
    // transaction, which also repeats the lookup under the lock in case another
    // connection made the version meanwhile.
    // The worker given may have been read long before, so the version's worker is read anew.
    if (auto version = TRY(find_named_version(connection, worker.id, nullptr)))
        return std::move(*version);
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    records::ResponsibilityPlanVersion version = TRY(repair_or_create_active_version(connection, worker));
    // The version has been loaded back by now, so a row that cannot be read again ends the call
    // before anything is committed.
    TRY(transaction.commit());
    return version;
}

// The reading counterpart of ensure_active_plan_version: it repairs and creates nothing. The given
// worker is used for building the shown plan without being read again, so it should be freshly
// read.
Result<std::optional<records::ResponsibilityPlanVersion>> find_active_plan_version(store::Database& connection,
                                                                                  const records::Worker& worker) {
    return find_named_version(connection, worker.id, &worker);
}

Result<std::optional<OpenPlanDraft>> find_open_plan_draft(store::Database& connection, std::string_view worker_id) {
    // `saved` is 1 or 0 and sorts first, so a saved draft created at 100 wins over an unsaved one
    // created at 200. Age decides only within the same group, and the version number settles equal
    // times.
    auto statement = TRY(connection.prepare(
        "SELECT id,(change_summary='Saved task draft' OR source='browser_editor') AS saved "
        "FROM responsibility_plan_versions WHERE worker_id=?1 AND status='draft' "
        "ORDER BY saved DESC,created_at DESC,version_number DESC LIMIT 1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return std::optional<OpenPlanDraft>{};
    return std::optional<OpenPlanDraft>(OpenPlanDraft{TRY(statement.row().text(0)), TRY(statement.row().boolean(1))});
}

// Saved and unsaved drafts both count, the same rows that find_open_plan_draft chooses from.
Result<bool> worker_has_plan_draft(store::Database& connection, std::string_view worker_id) {
    return store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM responsibility_plan_versions WHERE worker_id=?1 AND status='draft')",
        worker_id);
}

// Gives the stored text as it is, without load_shown_plan and whatever the version's status. A
// version of another worker fails just like one that does not exist.
Result<std::string> query_plan_version_json(store::Database& connection, std::string_view version_id,
                                            std::string_view worker_id) {
    auto statement =
        TRY(connection.prepare("SELECT plan_json FROM responsibility_plan_versions WHERE id=?1 AND worker_id=?2"));
    TRY(statement.bind_all(version_id, worker_id));
    if (!TRY(statement.step()))
        return fail(k_no_rows);
    return statement.row().text(0);
}

Result<int64_t> query_plan_version_number(store::Database& connection, std::string_view version_id,
                                          std::string_view worker_id) {
    // Matching on the worker as well keeps an id from another worker's history from yielding a
    // number that means nothing in this one.
    auto statement = TRY(
        connection.prepare("SELECT version_number FROM responsibility_plan_versions WHERE id=?1 AND worker_id=?2"));
    TRY(statement.bind_all(version_id, worker_id));
    if (!TRY(statement.step()))
        return fail(k_no_rows);
    return statement.row().integer(0);
}

Result<std::optional<ActivePlanText>> active_plan_of_worker(store::Database& connection, std::string_view worker_id) {
    // The inner join gives no row for an unknown worker, a NULL pointer or a pointer to a missing
    // version, and all three come back as an empty optional. This differs from
    // active_version_pointer, where an unknown worker is a failure.
    auto statement = TRY(connection.prepare(
        "SELECT plan.id,plan.plan_json FROM workers worker JOIN responsibility_plan_versions plan "
        "ON plan.id=worker.active_plan_version_id WHERE worker.id=?1"));
    TRY(statement.bind_all(worker_id));
    if (!TRY(statement.step()))
        return std::optional<ActivePlanText>{};
    return std::optional<ActivePlanText>(ActivePlanText{TRY(statement.row().text(0)), TRY(statement.row().text(1))});
}

}  // namespace tovik::workers
