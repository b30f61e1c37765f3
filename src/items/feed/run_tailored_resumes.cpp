/*
 * Finds the results of one run that are ready for a résumé and lack one, and calls the injected
 * preparer for each in turn. The query does the selecting, job_match_result_ids narrows the rows
 * by their metadata, and the count covers successful calls only.
 */
#include "items/feed/run_tailored_resumes.h"

#include <string>
#include <utility>
#include <vector>

#include "items/operations/item_lists.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"

namespace tovik::items {
namespace {

Result<std::pair<std::string, std::string>> read_ready_result_row(const store::Row& row) {
    return std::make_pair(TRY(row.text(0)), TRY(row.text(1)));
}

}  // namespace

Result<std::int64_t> prepare_run_tailored_resumes(store::Database& connection, const TailoredResumeRun& run,
                                                  const TailoredResumePreparer& prepare) {
    // EXISTS keeps a result to one row even with several queue entries. The résumé check compares
    // against the worker's present profile, so after a change of profile a result with an older
    // résumé is listed again.
    auto statement = TRY(connection.prepare(R"sql(SELECT result.id,result.metadata_json FROM worker_results result
    WHERE result.worker_id=?1 AND result.worker_run_id=?2
      AND EXISTS(SELECT 1 FROM job_application_queue queue WHERE queue.result_id=result.id
                 AND queue.status IN ('detail_ready','resume_ready'))
      AND NOT EXISTS(SELECT 1 FROM tailored_resumes resume WHERE resume.worker_id=result.worker_id
                     AND resume.result_id=result.id AND resume.candidate_profile_id=(SELECT candidate_profile_id
                     FROM worker_candidate_profiles WHERE worker_id=result.worker_id))
    ORDER BY result.created_at,result.id)sql"));
    TRY(statement.bind_all(run.worker_id, run.run_id));
    // The rows are collected before the first call to `prepare`, so résumés stored during the loop
    // cannot disturb a query that is still being stepped.
    auto rows = TRY(store::list_rows(statement, read_ready_result_row));
    std::int64_t prepared = 0;
    for (const std::string& result_id : job_match_result_ids(rows)) {
        TRY(prepare(run.worker_id, result_id, run.ask_first, run.plan_step_id));
        ++prepared;
    }
    return prepared;
}

Result<std::int64_t> prepare_run_tailored_resumes(const TailoredResumeRun& run, const TailoredResumePreparer& prepare) {
    store::Database connection = TRY(store::open_database());
    return prepare_run_tailored_resumes(connection, run, prepare);
}

}  // namespace tovik::items
