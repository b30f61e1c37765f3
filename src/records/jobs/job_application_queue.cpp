/*
 * Maps a queue row and a page of rows to JSON through field lists that the generic record code
 * walks. The page's rows are handled one by one through the row's own field list, so a change to a
 * row's keys shows in the page as well.
 */
#include "records/jobs/job_application_queue.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<JobApplicationQueueRow>) {
    using R = JobApplicationQueueRow;
    // A missing or null `company` reads as no value, yet on writing the key stays, as
    // `"company":null`, because `optional` marks its field as always written.
    static const RecordSpec spec =
        make_record_spec("JobApplicationQueueRow",
                         {
                             required<&R::id>("id"),
                             required<&R::worker_run_id>("workerRunId"),
                             required<&R::result_id>("resultId"),
                             required<&R::job_title>("jobTitle"),
                             optional<&R::company>("company"),
                             required<&R::status>("status"),
                             optional<&R::last_error>("lastError"),
                             optional<&R::information_note>("informationNote"),
                             required<&R::can_resume>("canResume"),
                             optional<&R::tailored_resume_id>("tailoredResumeId"),
                             optional<&R::tailored_cover_letter_id>("tailoredCoverLetterId"),
                             required<&R::created_at>("createdAt"),
                             required<&R::position>("position"),
                         });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<JobApplicationQueuePage>) {
    using R = JobApplicationQueuePage;
    // An empty page still writes `"items":[]`, and reading needs that key; the last page writes
    // `"nextCursor":null`.
    static const RecordSpec spec = make_record_spec("JobApplicationQueuePage",
                                                    {
                                                        required<&R::items>("items"),
                                                        optional<&R::next_cursor>("nextCursor"),
                                                    });
    return spec;
}

}  // namespace tovik::records
