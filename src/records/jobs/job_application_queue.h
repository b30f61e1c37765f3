#pragma once
// One page of the job application queue that `job_application_queue_page` answers: its
// rows, newest first, and the cursor from which the next page starts.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/results/page_cursors.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// The last row of a page; the queue's `before` argument takes it back.
using JobApplicationQueueCursor = QueueCursor;

struct JobApplicationQueueRow {
    std::string id;
    std::string worker_run_id;
    std::string result_id;
    std::string job_title;
    std::optional<std::string> company;
    std::string status;
    std::optional<std::string> last_error;
    std::optional<std::string> information_note;
    // Whether guided apply can take the job up again; the job area's store query
    // decides it. Always written, false included.
    bool can_resume = false;
    std::optional<std::string> tailored_resume_id;
    std::optional<std::string> tailored_cover_letter_id;
    int64_t created_at = 0;  // ms since the epoch
    int64_t position = 0;
};

struct JobApplicationQueuePage {
    std::vector<JobApplicationQueueRow> items;  // at most 12
    std::optional<JobApplicationQueueCursor> next_cursor;  // absent on the last page
};

const RecordSpec& record_spec(std::type_identity<JobApplicationQueueRow>);
const RecordSpec& record_spec(std::type_identity<JobApplicationQueuePage>);

}  // namespace tovik::records
