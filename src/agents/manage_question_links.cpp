/*
 * Carries out one user action on recurring question links and answers with JSON. Listing is a
 * single SELECT on a read-only connection. Connecting and disconnecting run in an Immediate
 * transaction that is committed only once the action has succeeded, so a refusal halfway leaves no
 * partial link. Connecting first checks that the question is open, unchanged, shareable and not
 * already shared, then stores a link under the hash of a new code, and last, if asked, a
 * permission tied to the plan version. The hash doubles as the link's revision, which
 * disconnecting takes back to find the row.
 */
#include <nlohmann/json.hpp>

#include "agents/manage_question_links.h"
#include "agents/question_sharing.h"
#include "records/runs/information_request.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::agents {

namespace {

// Equals 7 × 86'400'000 ms, seven days; a link made at now_ms 1'000 expires at 604'801'000.
constexpr std::int64_t link_lifetime_ms = 604'800'000;

// A link that expires exactly at now_ms is already left out. Expired rows are only skipped here,
// since the connection is read-only; connect deletes them. The token_hash goes out as "revision",
// the value a later disconnect must send.
Result<nlohmann::json> list_links(store::Database& connection, std::int64_t now_ms) {
    auto statement = TRY(connection.prepare(R"sql(
SELECT EXISTS(SELECT 1 FROM workflow_agent_permissions p WHERE p.link_hash = l.token_hash),
       l.expires_at, l.prompt, l.token_hash, w.name
  FROM agent_question_links l JOIN workers w ON w.id = l.worker_id
 WHERE l.expires_at > ?1
 ORDER BY w.name, l.prompt)sql"));
    TRY(statement.bind_all(now_ms));
    // Made an array explicitly so that no links gives [] and not null.
    nlohmann::json links = nlohmann::json::array();
    while (TRY(statement.step())) {
        auto row = statement.row();
        links.push_back({{"automatic", TRY(row.boolean(0))},
                         {"expiresAt", TRY(row.integer(1))},
                         {"question", TRY(row.text(2))},
                         {"revision", TRY(row.text(3))},
                         {"workerName", TRY(row.text(4))}});
    }
    return nlohmann::json{{"links", std::move(links)}};
}

// The request when it can still be answered as the user reviewed it.
Result<> check_request_open(store::Database& connection, const std::string& request_id,
                            const std::string& review_revision) {
    // The reads below go by position, from 0 (id) to 19 (dismissed), so a column added in the
    // middle of this list shifts every index after it.
    auto statement = TRY(connection.prepare(R"sql(
SELECT id, worker_id, worker_run_id, stage_id, created_at, operation_id, action_contract_id, detector_request_id,
       missing_fact_id, question, expected_answer_type, suggested_choices_json, allowed_answer_scopes_json,
       why_required, safe_alternative_json, can_continue_without_answer, blocks_worker, context_json,
       provenance_json, dismissed
  FROM worker_information_requests WHERE id = ?1 AND status = 'open')sql"));
    TRY(statement.bind_all(request_id));
    if (!TRY(statement.step()))
        return fail("This question has been closed or dismissed.");
    auto row = statement.row();
    // Dismissal is a flag apart from status: a row can still be 'open' and yet dismissed, so both
    // are tested.
    if (TRY(row.boolean(19)))
        return fail("This question has been closed or dismissed.");
    // The revision is computed from this record, so it is filled from the stored row and not from
    // anything the caller sent.
    records::InformationRequest request;
    request.id = TRY(row.text(0));
    request.worker_id = TRY(row.text(1));
    request.worker_run_id = TRY(row.optional_text(2));
    request.stage_id = TRY(row.optional_text(3));
    request.created_at = TRY(row.integer(4));
    request.operation_id = TRY(row.optional_text(5));
    request.action_contract_id = TRY(row.optional_text(6));
    request.detector_request_id = TRY(row.optional_text(7));
    request.missing_fact_id = TRY(row.optional_text(8));
    request.question = TRY(row.text(9));
    request.expected_answer_type = TRY(row.text(10));
    request.suggested_choices_json = TRY(row.text(11));
    request.allowed_answer_scopes_json = TRY(row.text(12));
    request.why_required = TRY(row.optional_text(13));
    request.safe_alternative_json = TRY(row.optional_text(14));
    request.can_continue_without_answer = TRY(row.boolean(15));
    request.blocks_worker = TRY(row.boolean(16));
    request.context_json = TRY(row.text(17));
    request.provenance_json = TRY(row.text(18));
    // connect passes "" when the user sent no revision, and it is compared like any other value.
    if (records::information_request_review_revision(request) != review_revision)
        return fail("The question changed. Review the current question before continuing.");
    // A question asked outside a run has no run that could have ended, so it passes here.
    if (!request.worker_run_id)
        return {};
    // The run must belong to the same worker and be unfinished by both signs, completed_at and
    // status. A run whose row is gone gives false and is refused too.
    auto live = TRY(connection.prepare(
        "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE id=?1 AND worker_id=?2 AND completed_at IS NULL "
        "AND status NOT IN ('completed','failed','cancelled'))"));
    TRY(live.bind_all(*request.worker_run_id, request.worker_id));
    TRY(live.step());
    if (!TRY(live.row().boolean(0)))
        return fail("The run that asked this question has ended.");
    return {};
}

// `sql` must take one text parameter and yield a row whatever the data, as SELECT EXISTS does,
// because the result of step() is checked for errors only and not for a missing row.
Result<bool> exists(store::Database& connection, std::string_view sql, const std::string& value) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(value));
    TRY(statement.step());
    return statement.row().boolean(0);
}

// Runs inside the caller's transaction and never commits, so the checks and the inserts below see
// the same data and stand or fall together.
Result<nlohmann::json> connect(store::Database& connection, const records::LinkInput& input, std::int64_t now_ms) {
    if (!input.request_id)
        return fail("Choose an open question.");
    const std::string& request_id = *input.request_id;
    TRY(check_request_open(connection, request_id, input.review_revision.value_or("")));
    // Called only for its refusal; the loaded question is not used.
    TRY(load_shareable_question(connection, request_id));
    if (TRY(exists(connection, "SELECT EXISTS(SELECT 1 FROM agent_question_grants WHERE request_id=?1)", request_id)))
        return fail("This question is already shared. Finish reviewing it, or stop sharing before connecting it again.");
    TRY(delete_expired_question_links(connection, now_ms));
    // Only the hash is stored. The code itself leaves once, in the reply, and cannot be read back
    // from the link's row.
    std::string code = TRY(generate_sharing_code());
    std::string hash = hash_sharing_code(code);
    std::int64_t expires_at = now_ms + link_lifetime_ms;
    // Copies the question from its own row, so the link keeps the prompt, kind and choices of this
    // moment. boundary_rowid records the highest request rowid so far. The NOT EXISTS makes the
    // insert add nothing when an unexpired link already matches the request.
    auto insert = TRY(connection.prepare(R"sql(
INSERT INTO agent_question_links(token_hash, worker_id, first_request, stage, fact, contract, blocks, prompt, kind,
                                 choices, boundary_rowid, created_at, expires_at)
SELECT ?1, worker_id, id, stage_id, missing_fact_id, action_contract_id, blocks_worker, question,
       expected_answer_type, suggested_choices_json,
       (SELECT COALESCE(MAX(rowid), 0) FROM worker_information_requests), ?3, ?4
  FROM worker_information_requests
 WHERE id = ?2
   AND NOT EXISTS (SELECT 1 FROM agent_matching_questions WHERE request_id = ?2 AND expires_at > ?3))sql"));
    TRY(insert.bind_all(hash, request_id, now_ms, expires_at));
    TRY(insert.run());
    // Counts the rows of the insert just run, so it must be read before the permission insert. The
    // request was found earlier in this transaction, so 0 means that a link already matches it.
    if (connection.changes() == 0)
        return fail("This question already has a recurring link. You can manage it in Settings \u2192 AI accounts.");
    if (input.allow_automatic_answer) {
        // The link row is already written at this point; a refusal here drops it because the
        // caller returns without committing.
        auto plan_version = TRY(workflow_question_plan_version(connection, request_id));
        if (!plan_version)
            return fail("Only a question step in a saved, running workflow can continue automatically.");
        auto permit = TRY(connection.prepare(
            "INSERT INTO workflow_agent_permissions(link_hash,plan_version_id) VALUES(?1,?2)"));
        TRY(permit.bind_all(hash, *plan_version));
        TRY(permit.run());
    }
    return nlohmann::json{{"code", code}, {"expiresAt", expires_at}};
}

}  // namespace

Result<nlohmann::json> manage_agent_question_link(const std::filesystem::path& data_dir,
                                                  const records::LinkInput& input, std::int64_t now_ms) {
    bool listing = input.action == "list";
    auto connection = TRY(open_question_store(data_dir, listing ? StoreAccess::read_only : StoreAccess::read_write));
    // Only connecting needs the lock file, and it is ensured before the transaction begins.
    if (input.action == "connect")
        TRY(ensure_agent_question_lock_file(data_dir));
    if (listing)
        return list_links(connection, now_ms);
    // Immediate takes SQLite's write lock at the start, so no other writer can change the question
    // between connect's checks and its inserts.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    nlohmann::json reply;
    if (input.action == "disconnect") {
        if (!input.revision)
            return fail("Choose a question link.");
        // A hash that matches no row is no error: disconnecting the same link twice answers
        // "disconnected" both times.
        auto remove = TRY(connection.prepare("DELETE FROM agent_question_links WHERE token_hash=?1"));
        TRY(remove.bind_all(*input.revision));
        TRY(remove.run());
        reply = {{"disconnected", true}};
    } else if (input.action == "connect") {
        reply = TRY(connect(connection, input, now_ms));
    } else {
        return fail("Choose a supported agent connection action.");
    }
    // Committed before the reply is returned, so a failed commit gives an error and never a code
    // whose link was not stored.
    TRY(transaction.commit());
    return reply;
}

}  // namespace tovik::agents
