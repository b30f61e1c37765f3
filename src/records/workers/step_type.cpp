#include "records/workers/step_type.h"

namespace tovik::records {

std::string sql_id_list(std::span<const StepType> types) {
    if (types.empty())
        return "(NULL)";
    std::string list = "(";
    for (StepType type : types) {
        if (list.size() > 1)
            list += ',';
        list += '\'';
        for (char c : type.id())
            list.append(c == '\'' ? 2 : 1, c);
        list += '\'';
    }
    list += ')';
    return list;
}

}  // namespace tovik::records
