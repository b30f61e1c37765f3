#include "run_records/run_update.h"

#include <algorithm>

#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"

namespace tovik::run_records::detail {

RunUpdate::RunUpdate(std::string_view run_id, RunStatuses from) {
    m_values.emplace_back(run_id);
    m_conditions = "id=?1 AND status IN " + from.sql_list();
}

std::string RunUpdate::parameter(Value value) {
    m_values.push_back(value);
    return "?" + std::to_string(m_values.size());
}

std::string RunUpdate::text(std::optional<std::string_view> value) {
    return value ? parameter(Value(std::in_place_type<std::string_view>, *value)) : parameter(Value());
}

std::string RunUpdate::number(std::optional<std::int64_t> value) {
    return value ? parameter(Value(std::in_place_type<std::int64_t>, *value)) : parameter(Value());
}

void RunUpdate::set(std::string_view column, std::string_view expression) {
    if (!m_assignments.empty())
        m_assignments += ',';
    m_assignments.append(column).append("=").append(expression);
    m_columns.emplace_back(column);
}

bool RunUpdate::writes(std::string_view column) const { return std::ranges::find(m_columns, column) != m_columns.end(); }

void RunUpdate::set_null(Clears columns) {
    const std::pair<Clears, std::string_view> names[] = {{Clears::summary, "error_summary"},
                                                         {Clears::end, "completed_at"},
                                                         {Clears::failed_step, "failed_step_label"},
                                                         {Clears::wait, "resume_at"}};
    for (const auto& [flag, column] : names)
        if (clears(columns, flag) && !writes(column))
            set(column, "NULL");
}

void RunUpdate::require(std::string_view condition) { m_conditions.append(" AND ").append(condition); }

Result<bool> RunUpdate::run(store::Database& connection) const {
    store::Statement statement =
        TRY(connection.prepare("UPDATE worker_runs SET " + m_assignments + " WHERE " + m_conditions));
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
    return connection.changes() > 0;
}

}  // namespace tovik::run_records::detail
