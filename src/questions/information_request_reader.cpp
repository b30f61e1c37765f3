/*
 * Turns rows of the questions table into records and counts the questions that hold a worker back.
 * The list queries share one column list and one row reader, and differ only in the condition they
 * append, so a record has the same fields whichever query produced it. The single-question lookup
 * is built on the general query, while the blocking count is plain SQL that reads no records.
 */
#include "questions/information_request_reader.h"

#include <string>

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::questions {

namespace {

// The one statement every read of questions starts from; its columns are read by
// position below, the agent-suggestion flag before `blocks_worker`.
constexpr std::string_view k_request_columns =
    "SELECT id,worker_id,worker_run_id,stage_id,question,context_json,status,answer_json,remember_answer,"
    "operation_id,action_contract_id,detector_request_id,missing_fact_id,expected_answer_type,"
    "allowed_answer_scopes_json,suggested_choices_json,why_required,safe_alternative_json,"
    "can_continue_without_answer,answer_scope,provenance_json,resumed_at,dismissed,downstream_request_id,"
    "resulting_entity_type,resulting_entity_id,created_at,resolved_at,EXISTS(SELECT 1 FROM agent_question_grants g "
    "WHERE g.request_id=q.id AND g.suggestion_json IS NOT NULL),q.blocks_worker FROM worker_information_requests q "
    "WHERE ";

// The numbers are positions in `k_request_columns`, counted from 0, so a column added in the
// middle shifts the ones after it: `created_at` is 26, the suggestion flag 28 and `blocks_worker`
// 29. The first field that cannot be read fails the whole row.
Result<records::InformationRequest> read_information_request_row(const store::Row& row) {
    records::InformationRequest r;
    r.id = TRY(row.text(0));
    r.worker_id = TRY(row.text(1));
    r.worker_run_id = TRY(row.optional_text(2));
    r.stage_id = TRY(row.optional_text(3));
    r.question = TRY(row.text(4));
    r.context_json = TRY(row.text(5));
    r.status = TRY(row.text(6));
    r.answer_json = TRY(row.optional_text(7));
    r.remember_answer = TRY(row.boolean(8));
    r.operation_id = TRY(row.optional_text(9));
    r.action_contract_id = TRY(row.optional_text(10));
    r.detector_request_id = TRY(row.optional_text(11));
    r.missing_fact_id = TRY(row.optional_text(12));
    r.expected_answer_type = TRY(row.text(13));
    r.allowed_answer_scopes_json = TRY(row.text(14));
    r.suggested_choices_json = TRY(row.text(15));
    r.why_required = TRY(row.optional_text(16));
    r.safe_alternative_json = TRY(row.optional_text(17));
    r.can_continue_without_answer = TRY(row.boolean(18));
    r.answer_scope = TRY(row.optional_text(19));
    r.provenance_json = TRY(row.text(20));
    r.resumed_at = TRY(row.optional_integer(21));
    r.dismissed = TRY(row.boolean(22));
    r.downstream_request_id = TRY(row.optional_text(23));
    r.resulting_entity_type = TRY(row.optional_text(24));
    r.resulting_entity_id = TRY(row.optional_text(25));
    r.created_at = TRY(row.integer(26));
    r.resolved_at = TRY(row.optional_integer(27));
    r.suggestion_ready = TRY(row.boolean(28));
    r.blocks_worker = TRY(row.boolean(29));
    // Computed from the record itself, so it has to follow the assignments above; a field filled
    // in later would not be there for it to use.
    r.review_revision = records::information_request_review_revision(r);
    return r;
}

}  // namespace

// Each filter is optional: a null parameter makes its "IS NULL OR" test true. For example, worker
// "w1" without a status gives that worker's questions in every status.
Result<std::vector<records::InformationRequest>> query_information_requests(
    store::Database& connection, std::optional<std::string_view> worker_id, std::optional<std::string_view> status,
    std::optional<std::string_view> request_id) {
    std::string sql(k_request_columns);
    // The branches without a request id still mention ?3, which is null there. SQLite counts
    // parameters up to the highest number, so the three values can be bound in every branch, even
    // in the last one, which does not use ?1.
    if (request_id)
        sql.append("q.id=?3 AND (?1 IS NULL OR q.worker_id=?1) AND (?2 IS NULL OR q.status=?2)");
    else if (worker_id)
        sql.append("q.worker_id=?1 AND (?2 IS NULL OR q.status=?2) AND ?3 IS NULL");
    else
        sql.append("(?2 IS NULL OR q.status=?2) AND ?3 IS NULL");
    // The statement text ends in "WHERE ", so a condition has to be appended before the order.
    sql.append(" ORDER BY q.created_at DESC");
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(worker_id, status, request_id));
    return store::list_rows(statement, read_information_request_row);
}

// Status is the only filter besides the worker, so this list can be longer than
// `count_blocking_open_requests` reports: dismissed and non-blocking questions appear here but are
// not counted there.
Result<std::vector<records::InformationRequest>> query_pending_information_requests(store::Database& connection,
                                                                                    std::string_view worker_id) {
    std::string sql(k_request_columns);
    sql.append("q.worker_id=?1 AND q.status IN ('open','answered') ORDER BY q.created_at DESC");
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(worker_id));
    return store::list_rows(statement, read_information_request_row);
}

// A question that exists but belongs to another worker or has another status is answered as none,
// not as a failure.
Result<std::optional<records::InformationRequest>> find_worker_information_request(
    store::Database& connection, std::string_view worker_id, std::optional<std::string_view> status,
    std::string_view request_id) {
    auto found = TRY(query_information_requests(connection, worker_id, status, request_id));
    if (found.empty())
        return std::optional<records::InformationRequest>{};
    return std::optional<records::InformationRequest>(std::move(found.front()));
}

// An answered question still counts, so answering alone does not lower the number. With one open
// blocking question, one answered blocking question and one dismissed question, the result is 2.
Result<std::int64_t> count_blocking_open_requests(store::Database& connection, std::string_view worker_id) {
    return store::query_integer(connection,
                                "SELECT COUNT(*) FROM worker_information_requests WHERE worker_id=?1 AND status IN "
                                "('open','answered') AND dismissed=0 AND blocks_worker=1",
                                worker_id);
}

}  // namespace tovik::questions
