#pragma once
// A value read from the recorded output of one plan node of a run, with where it came
// from: how values cross a task call in both directions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::task_calls {

struct SourceReceipt {
    std::string run_id;
    std::string step_run_id;  // the node's last step run, whose output supplied the value
    std::string step_id;      // the plan node
    std::string output_key;
    nlohmann::json value;
    bool completed = false;  // every step run of the node completed; a read receipt always is
};

enum class SourceOrder {
    any,             // the node may sit anywhere in the run
    before_position,  // every step run of the node must come before the given position
};

// The value under `output_key` of the node's recorded output, or nothing while the node
// has not completed or recorded it. Refuses a node whose step runs differ from its frozen
// action membership, one at or after `bound` when asked, and one whose frozen contract does
// not declare the key. Reads on the caller's connection, inside its transaction if any.
Result<std::optional<SourceReceipt>> read_source_receipt(store::Database& connection, std::string_view run_id,
                                                         std::string_view step_id, std::string_view output_key,
                                                         SourceOrder order, std::int64_t bound);

}  // namespace tovik::task_calls
