/*
 * Lists questions still of interest, each with its worker's name, and describes how the summary
 * maps to named record fields. The query does the selecting and derives the suggestion flag and
 * draft id, the row reader copies columns by position, and the listing function joins the two.
 */
#include "store/row_readers/question_row_readers.h"

#include <string_view>

#include "records/engine/json_forms.h"

namespace tovik::store {

// The spec is built on the first call and shared by later ones, so the returned reference stays
// valid. Only the draft id is declared optional.
const records::RecordSpec& record_spec(std::type_identity<AgentQuestionSummary>) {
    using Q = AgentQuestionSummary;
    static const records::RecordSpec spec = records::make_record_spec(
        "AgentQuestionSummary",
        {
            records::required<&Q::id>("id"),
            records::required<&Q::worker_id>("workerId"),
            records::required<&Q::worker_name>("workerName"),
            records::required<&Q::blocks_worker>("blocksWorker"),
            records::required<&Q::question>("question"),
            records::required<&Q::status>("status"),
            records::required<&Q::updated_at>("updatedAt"),
            records::required<&Q::suggestion_ready>("suggestionReady"),
            records::optional<&Q::draft_id>("draftId"),
        });
    return spec;
}

namespace {

// The draft id counts only when the question was raised by that message draft: its
// operation names the draft and the missing fact.
constexpr std::string_view question_updates_sql = R"sql(
SELECT q.id, q.worker_id, w.name, q.question, q.status, COALESCE(q.resolved_at, q.created_at),
       g.suggestion_json IS NOT NULL,
       CASE WHEN json_valid(q.context_json) THEN
         CASE WHEN json_extract(q.context_json, '$.resumeKind') = 'message_draft'
               AND json_type(q.context_json, '$.draftId') = 'text'
               AND q.operation_id = 'message-draft:' || json_extract(q.context_json, '$.draftId') || ':'
                                    || q.missing_fact_id
         THEN json_extract(q.context_json, '$.draftId') END END,
       q.blocks_worker
  FROM worker_information_requests q
  JOIN workers w ON w.id = q.worker_id
  LEFT JOIN agent_question_grants g ON g.request_id = q.id
 WHERE q.dismissed = 0 AND q.status IN ('open', 'answered')
 ORDER BY COALESCE(q.resolved_at, q.created_at) DESC, q.id)sql";

}  // namespace

// Column 8 fills a member declared in the middle of the struct, so the query's order counts here,
// not the struct's.
Result<AgentQuestionSummary> read_question_update_row(const Row& row) {
    AgentQuestionSummary summary;
    summary.id = TRY(row.text(0));
    summary.worker_id = TRY(row.text(1));
    summary.worker_name = TRY(row.text(2));
    summary.question = TRY(row.text(3));
    summary.status = TRY(row.text(4));
    summary.updated_at = TRY(row.integer(5));
    summary.suggestion_ready = TRY(row.boolean(6));
    summary.draft_id = TRY(row.optional_text(7));
    summary.blocks_worker = TRY(row.boolean(8));
    return summary;
}

// A question without a grant row is kept by the left join and reads as having no suggestion. For
// draft d7 and missing fact f2 the operation id must be message-draft:d7:f2, or the draft id is
// NULL. Context that is not valid JSON also gives NULL, because json_valid is tested before any
// extraction.
Result<std::vector<AgentQuestionSummary>> select_question_updates(Database& connection) {
    auto statement = TRY(connection.prepare(question_updates_sql));
    return list_rows(statement, read_question_update_row);
}

}  // namespace tovik::store
