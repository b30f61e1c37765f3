/*
 * Turns rows into task call tuples, reading columns in tuple order, with the first failed read
 * ending the call before a tuple exists.
 */
#include "store/row_readers/task_call_row_readers.h"

namespace tovik::store {

Result<FrozenStep> read_frozen_step_row(const Row& row) {
    std::string step_id = TRY(row.text(0));
    std::int64_t position = TRY(row.integer(1));
    std::string step_type = TRY(row.text(2));
    std::string label = TRY(row.text(3));
    std::string config = TRY(row.text(4));
    // Four of the five members are strings, so swapping label and config here would still compile.
    return FrozenStep{std::move(step_id), position, std::move(step_type), std::move(label), std::move(config)};
}

Result<CallableVersion> read_callable_version_row(const Row& row) {
    std::string id = TRY(row.text(0));
    std::string digest = TRY(row.text(1));
    std::int64_t number = TRY(row.integer(2));
    std::int64_t created_at = TRY(row.integer(3));
    return CallableVersion{std::move(id), std::move(digest), number, created_at};
}

}  // namespace tovik::store
