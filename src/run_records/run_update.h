#pragma once
// One UPDATE of one run, composed by a run transition from its parts: the status and
// columns it writes, the statuses it may move the run from and any further condition, with
// the values bound in order. Private to run_records/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "run_records/run_statuses.h"
#include "run_records/run_transitions.h"
#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records::detail {

class RunUpdate {
public:
    // A value bound to a parameter: NULL, an integer or a text that outlives the update.
    using Value = std::variant<std::monostate, std::int64_t, std::string_view>;

    // The update of run `run_id`, which moves it only from a status in `from`.
    RunUpdate(std::string_view run_id, RunStatuses from);

    // The placeholder ("?N") of a new parameter bound to `value`; none binds NULL.
    std::string text(std::optional<std::string_view> value);
    std::string number(std::optional<std::int64_t> value);

    // Adds "column=expression" to the written columns.
    void set(std::string_view column, std::string_view expression);
    // Empties each column `columns` names that is not written already.
    void set_null(Clears columns);
    // Adds a condition the run must meet besides its status.
    void require(std::string_view condition);

    // Runs the statement; answers whether it moved the run.
    Result<bool> run(store::Database& connection) const;

private:
    std::string parameter(Value value);
    bool writes(std::string_view column) const;

    std::vector<std::string> m_columns;
    std::string m_assignments;
    std::string m_conditions;
    std::vector<Value> m_values;
};

}  // namespace tovik::run_records::detail
