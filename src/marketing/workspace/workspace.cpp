/*
 * Brings a worker's marketing runs up to date, then gathers the stored state into one JSON object,
 * section by section. build_marketing_workspace drives it: the writes that affect a section come
 * before the query that reads it, and the first failing step ends the build with its error. Most
 * sections are a single query passed through listed with a row reader, while artifacts and drafts
 * run further queries per record. The creatives of campaign occurrences are loaded once and
 * matched in memory. marketing_draft_policy stands apart and can be called without building the
 * workspace.
 */
#include "marketing/workspace/workspace.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketing/tables/active_campaign.h"
#include "marketing/executions/run_status.h"
#include "marketing/checks/marketing_grounding.h"
#include "marketing/publication/delivery_records.h"
#include "marketing/publication/destinations.h"
#include "marketing/workspace/campaign_records.h"
#include "marketing/workspace/draft_records.h"
#include "marketing/workspace/record_readers.h"
#include "marketing/tables/marketing_store.h"
#include "run_records/marketing_reconciliation.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketing {

namespace {

// Covers the runs that are linked to a workflow execution; other runs of the worker keep their
// status.
Result<> refresh_marketing_runs(store::Database& connection, std::string_view worker_id) {
    store::Statement statement = TRY(
        connection.prepare("SELECT id FROM worker_runs WHERE worker_id=?1 AND workflow_execution_id IS NOT NULL"));
    TRY(statement.bind_all(worker_id));
    // The ids are collected before the first refresh, so the loop does not step through
    // worker_runs while statuses are being written.
    std::vector<std::string> runs = TRY(store::list_rows(statement, [](const store::Row& row) { return row.text(0); }));
    for (const std::string& run : runs)
        TRY(refresh_marketing_run_status(connection, run));
    return {};
}

// Runs a query with exactly one parameter, ?1, and returns its records as a JSON array in query
// order. No rows gives [], and a row the reader rejects fails the whole list.
template <class Reader>
Result<nlohmann::json> listed(store::Database& connection, std::string_view sql, Reader&& reader,
                              std::string_view argument) {
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(argument));
    nlohmann::json list = nlohmann::json::array();
    for (nlohmann::json& record : TRY(store::list_rows(statement, reader)))
        list.push_back(std::move(record));
    return list;
}

// Gives a copy of the text and not a pointer into the record, so the caller may go on changing the
// record. A key that is absent or not text gives no value.
std::optional<std::string> text_id(const nlohmann::json& record, std::string_view key) {
    const std::string* id = json::text_member(record, key);
    return id ? std::optional<std::string>(*id) : std::nullopt;
}

// One query lists the artifacts, then each artifact costs a grounding summary and a versions
// query: 20 artifacts mean 21 list queries and 20 summaries. The outer join keeps artifacts that
// have no current version yet.
Result<nlohmann::json> read_artifacts(store::Database& connection, std::string_view worker_id) {
    nlohmann::json artifacts = TRY(listed(
        connection,
        "SELECT a.id,a.artifact_type,a.status,a.current_version_id,a.approved_version_id,v.version_number,"
        "v.content_json,v.source_refs_json,v.validation_json,v.origin,v.created_at FROM marketing_artifacts a "
        "LEFT JOIN marketing_artifact_versions v ON v.id=a.current_version_id WHERE a.worker_id=?1 "
        "ORDER BY a.created_at DESC,a.id DESC",
        read_artifact_row, worker_id));
    for (nlohmann::json& artifact : artifacts) {
        // The summary is assigned without TRY, so it has no error path that could end the build.
        // An artifact without a current version passes no id.
        artifact["grounding"] =
            checks::marketing_grounding_summary(connection, "artifact", worker_id, text_id(artifact, "currentVersionId"));
        artifact["versions"] = TRY(listed(
            connection,
            "SELECT id,version_number,origin,content_json,source_refs_json,validation_json,revision_instruction,"
            "created_at FROM marketing_artifact_versions WHERE artifact_id=?1 ORDER BY version_number DESC",
            read_artifact_version_row, text_id(artifact, "id").value_or("")));
    }
    return artifacts;
}

// Same shape as read_artifacts, but the queries live in draft_records.h. Both added keys must be
// set before the draft is moved into the list.
Result<nlohmann::json> read_drafts(store::Database& connection, std::string_view worker_id) {
    nlohmann::json drafts = nlohmann::json::array();
    for (nlohmann::json& draft : TRY(read_marketing_drafts(connection, worker_id))) {
        draft["grounding"] =
            checks::marketing_grounding_summary(connection, "draft", worker_id, text_id(draft, "currentVersionId"));
        draft["versions"] = TRY(read_marketing_draft_versions(connection, text_id(draft, "id").value_or("")));
        drafts.push_back(std::move(draft));
    }
    return drafts;
}

// The inner query picks the worker's latest run before the join, so the outer LIMIT 1 chooses
// among that run's steps: with positions 0, 1 and 2, the step at 0 is reported. The outer join
// keeps a run without steps. The filter is the worker alone, so a run not linked to a workflow
// execution can be the one shown. A worker without runs gives null.
Result<nlohmann::json> read_last_execution(store::Database& connection, std::string_view worker_id) {
    std::optional<nlohmann::json> last = TRY(store::query_row(
        connection,
        "SELECT r.id,r.status,r.started_at,r.completed_at,r.error_summary,r.failed_step_label,"
        "s.step_type_snapshot,s.config_json_snapshot,s.output_json FROM (SELECT * FROM worker_runs "
        "WHERE worker_id=?1 ORDER BY started_at DESC LIMIT 1) r LEFT JOIN worker_step_runs s ON s.worker_run_id=r.id "
        "ORDER BY s.position LIMIT 1",
        read_last_execution_row, worker_id));
    return last ? std::move(*last) : nlohmann::json(nullptr);
}

// A table name is unique in the schema, so the count is 0 or 1 and reads directly as a yes or no.
Result<bool> creative_artifacts_table_exists(store::Database& connection) {
    return store::query_bool(connection,
                             "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='creative_artifacts'");
}

Result<nlohmann::json> list_available_creatives(store::Database& connection, std::string_view worker_id) {
    // SQLite refuses to prepare a SELECT on a table that does not exist, so without this test a
    // database lacking creative_artifacts would fail the whole workspace instead of showing an
    // empty list.
    if (!TRY(creative_artifacts_table_exists(connection)))
        return nlohmann::json::array();
    return listed(connection,
                  "SELECT id,media_type,approved_version_id,title FROM creative_artifacts WHERE worker_id=?1 "
                  "AND status='approved' AND approved_version_id IS NOT NULL ORDER BY media_type,id",
                  read_available_creative_row, worker_id);
}

// Attaches to every occurrence the creatives pinned to it: 'primary' first, then by
// assignment time; [] when none.
Result<> attach_occurrence_creatives(store::Database& connection, std::string_view worker_id,
                                     std::vector<nlohmann::json>& campaigns) {
    // Pairs of occurrence id and creative for the whole worker, in query order. It stays empty
    // when the creatives table is absent, and the loops below still give each occurrence its [].
    std::vector<std::pair<std::string, nlohmann::json>> creatives;
    if (TRY(creative_artifacts_table_exists(connection))) {
        // The status describes the pinned version, not just the artifact. With version 2 pinned
        // and version 3 current the result is 'superseded', even if version 2 is the approved one;
        // with version 3 pinned it is the artifact's own status.
        store::Statement statement = TRY(connection.prepare(
            "SELECT oc.occurrence_id,oc.artifact_id,oc.artifact_version_id,oc.media_type,oc.role,a.title,"
            "CASE WHEN a.status='approved' AND a.current_version_id=oc.artifact_version_id "
            "AND a.approved_version_id=oc.artifact_version_id THEN 'approved' "
            "WHEN a.current_version_id=oc.artifact_version_id THEN a.status ELSE 'superseded' END "
            "FROM marketing_campaign_occurrence_creatives oc "
            "JOIN marketing_campaign_occurrences o ON o.id=oc.occurrence_id "
            "JOIN marketing_campaigns c ON c.id=o.campaign_id JOIN creative_artifacts a ON a.id=oc.artifact_id "
            "WHERE c.worker_id=?1 ORDER BY CASE WHEN oc.role='primary' THEN 0 ELSE 1 END,oc.created_at"));
        TRY(statement.bind_all(worker_id));
        while (TRY(statement.step())) {
            store::Row row = statement.row();
            std::string occurrence = TRY(row.text(0));
            creatives.emplace_back(std::move(occurrence),
                                   nlohmann::json{{"artifactId", TRY(row.text(1))},
                                                  {"artifactVersionId", TRY(row.text(2))},
                                                  {"mediaType", TRY(row.text(3))},
                                                  {"role", TRY(row.text(4))},
                                                  {"title", json::text_or_null(TRY(row.optional_text(5)))},
                                                  {"status", TRY(row.text(6))}});
        }
    }
    for (nlohmann::json& campaign : campaigns) {
        // On a campaign without this key, operator[] inserts null, which iterates zero times, so
        // such a campaign is passed over without an error.
        for (nlohmann::json& occurrence : campaign["occurrences"]) {
            std::string id = text_id(occurrence, "id").value_or("");
            nlohmann::json assigned = nlohmann::json::array();
            // Scans the full list for each occurrence, so 40 occurrences and 10 creatives take 400
            // comparisons. Appending in list order is what keeps the primary creative first.
            for (const auto& [occurrence_id, creative] : creatives)
                if (occurrence_id == id)
                    assigned.push_back(creative);
            occurrence["creatives"] = std::move(assigned);
        }
    }
    return {};
}

}  // namespace

// Among active plan versions the one with the highest number counts. Absent or unreadable content
// gives {} and not an error; only a failing query is reported as a failure.
Result<nlohmann::json> marketing_draft_policy(store::Database& connection, std::string_view worker_id) {
    std::optional<std::string> plan = TRY(store::query_row(
        connection,
        "SELECT plan_json FROM responsibility_plan_versions WHERE worker_id=?1 AND status='active' "
        "ORDER BY version_number DESC LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, worker_id));
    if (!plan)
        return nlohmann::json::object();
    std::optional<nlohmann::json> parsed = store::parse_json_column(*plan);
    // This pointer and the ones taken from it below point into parsed, which must therefore stay
    // alive and unchanged until the function returns.
    const nlohmann::json* steps = parsed ? json::object_member(*parsed, "steps") : nullptr;
    if (!steps || !steps->is_array())
        return nlohmann::json::object();
    for (const nlohmann::json& step : *steps) {
        // The first matching step decides: if it has no configuration the answer is {}, and a
        // later step of the same type is not consulted.
        if (!json::is_json_text(json::member_or_null(step, "displayType"), "marketing_drafts"))
            continue;
        const nlohmann::json* configuration = json::object_member(step, "configuration");
        // Returns a copy, since the parsed plan is destroyed on return.
        return configuration ? *configuration : nlohmann::json::object();
    }
    return nlohmann::json::object();
}

Result<nlohmann::json> get_marketing_workspace(std::string_view worker_id) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    return build_marketing_workspace(connection, worker_id);
}

// Expects to be called outside a transaction and writes before it reads. Sections are added one at
// a time to a local object, so a failure discards the document but not the rows already written.
Result<nlohmann::json> build_marketing_workspace(store::Database& connection, std::string_view worker_id) {
    std::int64_t now = store::now_ms();
    // Step runs are reconciled first and run statuses refreshed second, both ahead of the reads.
    // read_last_execution takes its status from worker_runs, so reading it earlier would show the
    // state from before the refresh.
    TRY(run_records::reconcile_marketing_step_runs(connection, worker_id, now));
    TRY(refresh_marketing_runs(connection, worker_id));

    nlohmann::json workspace = nlohmann::json::object();
    // The inner join needs both the profile and its worker; when either row is absent the section
    // is null and the build goes on.
    std::optional<nlohmann::json> profile = TRY(store::query_row(
        connection,
        "SELECT p.goal,p.audience,p.formats_json,p.cadence_json,p.approval_policy,p.updated_at,w.purpose,"
        "p.brand_context_json FROM marketing_profiles p JOIN workers w ON w.id=p.worker_id WHERE p.worker_id=?1",
        read_profile_row, worker_id));
    workspace["profile"] = profile ? std::move(*profile) : nlohmann::json(nullptr);
    // The outer join keeps a source that has no current version; an inner join would make it
    // vanish from the page.
    workspace["sources"] = TRY(listed(
        connection,
        "SELECT s.id,s.source_type,s.label,s.url,s.status,s.current_version_id,v.version_number,"
        "v.extracted_facts_json,v.provenance_json,v.diff_json,v.created_at FROM marketing_sources s "
        "LEFT JOIN marketing_source_versions v ON v.id=s.current_version_id WHERE s.worker_id=?1 "
        "ORDER BY s.created_at,s.id",
        read_source_row, worker_id));
    workspace["artifacts"] = TRY(read_artifacts(connection, worker_id));
    workspace["drafts"] = TRY(read_drafts(connection, worker_id));
    workspace["confirmedFacts"] = TRY(listed(
        connection,
        "SELECT id,statement,version,created_at,revoked_at FROM marketing_confirmed_facts WHERE worker_id=?1 "
        "ORDER BY created_at,id",
        read_confirmed_fact_row, worker_id));
    workspace["lastExecution"] = TRY(read_last_execution(connection, worker_id));
    // Takes no worker id, unlike the jobs query after it. Both lists are held here until the
    // publication section is put together at the end.
    std::vector<nlohmann::json> connections = TRY(list_marketing_social_connections(connection));
    std::vector<nlohmann::json> jobs = TRY(list_marketing_publication_jobs(connection, worker_id));
    // Limited to the 30 latest executions by start time, with the id settling ties so the order is
    // stable.
    workspace["executions"] = TRY(listed(
        connection,
        "SELECT id,trigger_type,status,current_stage,scheduled_for,started_at,completed_at,error_message,updated_at "
        "FROM marketing_workflow_executions WHERE worker_id=?1 ORDER BY started_at DESC,id DESC LIMIT 30",
        read_execution_row, worker_id));
    // Must precede read_marketing_campaigns, so that a campaign created by this call already
    // appears in this answer and not first in the next one.
    TRY(tables::ensure_active_marketing_campaign(connection, worker_id));
    workspace["draftPolicy"] = TRY(marketing_draft_policy(connection, worker_id));
    std::vector<nlohmann::json> campaigns = TRY(read_marketing_campaigns(connection, worker_id));
    workspace["availableCreatives"] = TRY(list_available_creatives(connection, worker_id));
    // Edits the campaigns in place, so it has to run before they are moved into the workspace.
    TRY(attach_occurrence_creatives(connection, worker_id, campaigns));
    workspace["campaigns"] = std::move(campaigns);

    nlohmann::json publication = nlohmann::json::object();
    // This flag, exactVersionAuthorization and manualHandoff are constants in the answer and do
    // not depend on the worker or on stored data.
    publication["approvalRequired"] = true;
    publication["connectors"] = publishing_destinations();
    publication["exactVersionAuthorization"] = true;
    publication["manualHandoff"] = true;
    // Computed before the next line moves the connections away; in the reverse order it would
    // examine a moved-from list.
    publication["scheduledPostingAvailable"] = has_ready_publishing_connection(connections);
    publication["connections"] = std::move(connections);
    publication["jobs"] = std::move(jobs);
    workspace["publication"] = std::move(publication);
    // Each inner pair starts with a string, which makes nlohmann::json build an object here and
    // not an array of arrays.
    workspace["futureReadiness"] = {
        {"conversationContext", true}, {"mediaAssetReferences", true}, {"publishingProvider", nullptr}};
    workspace["workerId"] = worker_id;
    return workspace;
}

}  // namespace tovik::marketing
