#pragma once
// The `before` cursors of two paged lists: the job application queue and the result
// history. Both are named "Cursor" in failure texts.

#include <cstdint>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// The last queue entry shown by `job_application_queue_page`; entries run newest
// creation time first, then by position, then by id.
struct QueueCursor {
    int64_t created_at = 0;
    int64_t position = 0;
    std::string id;
};

// The last result shown by `search_result_history`; the next page holds the results
// whose (created_at, id) is smaller.
struct HistoryCursor {
    int64_t created_at = 0;
    std::string id;
};

const RecordSpec& record_spec(std::type_identity<QueueCursor>);
const RecordSpec& record_spec(std::type_identity<HistoryCursor>);

}  // namespace tovik::records
