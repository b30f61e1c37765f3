/*
 * Reads rows into tuples by column index, leaving the output as unparsed text. Each value goes
 * into a local first, so the first column that fails returns its error before a tuple exists.
 */
#include "store/repeat_group_row_readers.h"

namespace tovik::store {

Result<RepeatBodyStep> read_repeat_body_step_row(const Row& row) {
    std::string body_step_id = TRY(row.text(0));
    std::string status = TRY(row.text(1));
    std::optional<std::string> output = TRY(row.optional_text(2));
    std::optional<std::string> error = TRY(row.optional_text(3));
    std::int64_t position = TRY(row.integer(4));
    // Order matters: output and error have the same type, so swapping them would still compile.
    return RepeatBodyStep{std::move(body_step_id), std::move(status), std::move(output), std::move(error),
                          position};
}

Result<RepeatIteration> read_repeat_iteration_row(const Row& row) {
    std::int64_t index = TRY(row.integer(0));
    std::string status = TRY(row.text(1));
    std::optional<std::string> output = TRY(row.optional_text(2));
    std::optional<std::string> error = TRY(row.optional_text(3));
    return RepeatIteration{index, std::move(status), std::move(output), std::move(error)};
}

}  // namespace tovik::store
