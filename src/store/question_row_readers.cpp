/*
 * Gives AgentQuestionSummary its two mappings: the JSON names of its fields and the columns of a
 * result row. Their orders differ: blocks_worker is fourth in the spec but column 8, the last, in
 * the row. Columns are matched by index alone, so a query that feeds the reader must keep this
 * order.
 */
#include "store/question_row_readers.h"

#include "records/json_forms.h"

namespace tovik::store {

// The unnamed argument only selects the overload; the spec is built on the first call and shared
// afterwards.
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

Result<AgentQuestionSummary> read_question_update_row(const Row& row) {
    AgentQuestionSummary summary;
    summary.id = TRY(row.text(0));
    summary.worker_id = TRY(row.text(1));
    summary.worker_name = TRY(row.text(2));
    summary.question = TRY(row.text(3));
    summary.status = TRY(row.text(4));
    summary.updated_at = TRY(row.integer(5));
    summary.suggestion_ready = TRY(row.boolean(6));
    // The only column here that may be NULL.
    summary.draft_id = TRY(row.optional_text(7));
    summary.blocks_worker = TRY(row.boolean(8));
    return summary;
}

}  // namespace tovik::store
