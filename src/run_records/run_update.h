#pragma once
// One UPDATE of run records, composed by a transition from its parts: the status and columns
// it writes, the statuses it may move a row from and any further condition, with the values
// bound in order. A run's update moves one run; a step run's moves one step run or every
// step run of one run. Private to run_records/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "run_records/run_statuses.h"
#include "run_records/run_transitions.h"
#include "run_records/step_run_transitions.h"
#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records::detail {

class StatusUpdate {
public:
    // A value bound to a parameter: NULL, an integer or a text that outlives the update.
    using Value = std::variant<std::monostate, std::int64_t, std::string_view>;

    // The placeholder ("?N") of a new parameter bound to `value`; none binds NULL.
    std::string text(std::optional<std::string_view> value);
    std::string number(std::optional<std::int64_t> value);

    // Adds "column=expression" to the written columns.
    void set(std::string_view column, std::string_view expression);
    // Adds a condition the row must meet besides its key and status.
    void require(std::string_view condition);

    // Runs the statement; answers whether it moved a row.
    Result<bool> run(store::Database& connection) const;
    // Runs the statement; answers how many rows it moved.
    Result<std::int64_t> run_counting(store::Database& connection) const;

protected:
    // The update of the rows of `table` whose `key_column` is `key`, moved only from a status
    // in `from_list` (a statement's list, "('a','b')").
    StatusUpdate(std::string_view table, std::string_view key_column, std::string_view key,
                 const std::string& from_list);

    // Empties `column` unless it is written already.
    void set_null_unless_written(std::string_view column);

private:
    std::string parameter(Value value);
    bool writes(std::string_view column) const;

    std::string m_table;
    std::vector<std::string> m_columns;
    std::string m_assignments;
    std::string m_conditions;
    std::vector<Value> m_values;
};

// The update of one run.
class RunUpdate : public StatusUpdate {
public:
    // The update of run `run_id`, which moves it only from a status in `from`.
    RunUpdate(std::string_view run_id, RunStatuses from);
    // Empties each column `columns` names that is not written already.
    void set_null(Clears columns);
};

// The update of one step run, or of every step run of one run.
class StepRunUpdate : public StatusUpdate {
public:
    // The update of step run `step_run_id`, which moves it only from a status in `from`.
    StepRunUpdate(std::string_view step_run_id, StepRunStatuses from);
    // The update of every step run of run `run_id` in a status in `from`.
    static StepRunUpdate of_run(std::string_view run_id, StepRunStatuses from);
    // Empties each column `columns` names that is not written already.
    void set_null(StepClears columns);

private:
    StepRunUpdate(std::string_view key_column, std::string_view key, StepRunStatuses from);
};

}  // namespace tovik::run_records::detail
