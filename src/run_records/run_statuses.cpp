/*
 * Turns a set of status bits into the parenthesised SQL list of names: bits 0b101 give the first
 * and third, and no bits give "()".
 */
#include "run_records/run_statuses.h"

namespace tovik::run_records::detail {

void unknown_status() {}

std::string status_sql_list(std::span<const std::string_view> every, std::uint32_t bits) {
    std::string list = "(";
    for (std::size_t i = 0; i < every.size(); ++i) {
        if ((bits & (1u << i)) == 0)
            continue;
        if (list.size() > 1)
            list += ',';
        list.append("'").append(every[i]).append("'");
    }
    list += ')';
    return list;
}

}  // namespace tovik::run_records::detail
