#include "run_records/run_statuses.h"

namespace tovik::run_records {

namespace detail {
void unknown_run_status() {}
}  // namespace detail

std::string RunStatuses::sql_list() const {
    std::string list = "(";
    for (std::string_view status : k_every_run_status) {
        if (!contains(status))
            continue;
        if (list.size() > 1)
            list += ',';
        list.append("'").append(status).append("'");
    }
    list += ')';
    return list;
}

}  // namespace tovik::run_records
