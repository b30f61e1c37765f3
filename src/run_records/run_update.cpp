/*
 * Gathers assignments, conditions and values, and joins them into one UPDATE when run. Each
 * value's number is its place in m_values, so placeholders stay right in whatever order the parts
 * are added. Column names, expressions and conditions enter the statement as they are given;
 * values are bound only through text() and number().
 */
#include "run_records/run_update.h"

#include <algorithm>
#include <utility>

#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"

namespace tovik::run_records::detail {

StatusUpdate::StatusUpdate(std::string_view table, std::string_view key_column, std::string_view key,
                           const std::string& from_list)
    : m_table(table) {
    // The key has to be the first value, since the condition below, and conditions that callers
    // add, refer to it as ?1.
    m_values.emplace_back(key);
    m_conditions.append(key_column).append("=?1 AND status IN ").append(from_list);
}

std::string StatusUpdate::parameter(Value value) {
    m_values.push_back(value);
    // The size after the push is the one-based number: the first value after the key becomes "?2",
    // and run_counting binds index 1 of the vector to 2.
    return "?" + std::to_string(m_values.size());
}

std::string StatusUpdate::text(std::optional<std::string_view> value) {
    return value ? parameter(Value(std::in_place_type<std::string_view>, *value)) : parameter(Value());
}

std::string StatusUpdate::number(std::optional<std::int64_t> value) {
    return value ? parameter(Value(std::in_place_type<std::int64_t>, *value)) : parameter(Value());
}

void StatusUpdate::set(std::string_view column, std::string_view expression) {
    if (!m_assignments.empty())
        m_assignments += ',';
    m_assignments.append(column).append("=").append(expression);
    m_columns.emplace_back(column);
}

bool StatusUpdate::writes(std::string_view column) const {
    return std::ranges::find(m_columns, column) != m_columns.end();
}

// Sees only the columns set so far, so a set() of the same column must come before this call, not
// after it.
void StatusUpdate::set_null_unless_written(std::string_view column) {
    if (!writes(column))
        set(column, "NULL");
}

// Joined without parentheses: a condition with OR at its top level must bring its own, because AND
// binds tighter and the key and status tests would not cover the second half.
void StatusUpdate::require(std::string_view condition) { m_conditions.append(" AND ").append(condition); }

Result<std::int64_t> StatusUpdate::run_counting(store::Database& connection) const {
    // At least one set() must have come before, as an empty SET list is not valid SQL.
    store::Statement statement =
        TRY(connection.prepare("UPDATE " + m_table + " SET " + m_assignments + " WHERE " + m_conditions));
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        const Value& value = m_values[i];
        if (const auto* number = std::get_if<std::int64_t>(&value))
            TRY(statement.bind_integer(index, *number));
        else if (const auto* text = std::get_if<std::string_view>(&value))
            TRY(statement.bind_text(index, *text));
        else
            TRY(statement.bind_null(index));
    }
    TRY(statement.run());
    // Read right after the statement, before another write on this connection can change the
    // count. Rows that matched count even if their values stayed the same.
    return connection.changes();
}

Result<bool> StatusUpdate::run(store::Database& connection) const { return TRY(run_counting(connection)) > 0; }

RunUpdate::RunUpdate(std::string_view run_id, RunStatuses from)
    : StatusUpdate("worker_runs", "id", run_id, from.sql_list()) {}

void RunUpdate::set_null(Clears columns) {
    // Pairs each flag with its column. A flag added to Clears needs an entry here, or asking for
    // it empties nothing.
    const std::pair<Clears, std::string_view> names[] = {{Clears::summary, "error_summary"},
                                                         {Clears::end, "completed_at"},
                                                         {Clears::failed_step, "failed_step_label"},
                                                         {Clears::wait, "resume_at"}};
    for (const auto& [flag, column] : names)
        if (clears(columns, flag))
            set_null_unless_written(column);
}

StepRunUpdate::StepRunUpdate(std::string_view key_column, std::string_view key, StepRunStatuses from)
    : StatusUpdate("worker_step_runs", key_column, key, from.sql_list()) {}

StepRunUpdate::StepRunUpdate(std::string_view step_run_id, StepRunStatuses from)
    : StepRunUpdate("id", step_run_id, from) {}

// Keyed by the run instead of the step run, so one statement can move several rows; run_counting
// tells how many.
StepRunUpdate StepRunUpdate::of_run(std::string_view run_id, StepRunStatuses from) {
    return StepRunUpdate("worker_run_id", run_id, from);
}

void StepRunUpdate::set_null(StepClears columns) {
    const std::pair<StepClears, std::string_view> names[] = {{StepClears::error, "error_message"},
                                                             {StepClears::end, "completed_at"},
                                                             {StepClears::wait, "resume_at"},
                                                             {StepClears::output, "output_json"}};
    for (const auto& [flag, column] : names)
        if (clears(columns, flag))
            set_null_unless_written(column);
}

}  // namespace tovik::run_records::detail
