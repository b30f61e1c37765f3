#pragma once
// One board of the employer-board upgrade offer: a job board whose link reader and title
// filter would be replaced by one reader. The text of a list of entries is part of the
// offer's digest, so its key order and number form are fixed.

#include <cstdint>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct EmployerBoardUpgradeEntry {
    std::string url;
    std::string role;  // the filter's title rules joined with single spaces
    uint64_t limit = 0;
    std::string reader_id;    // worker step
    std::string filter_id;    // worker step
    std::string reader_node;  // plan step
    std::string filter_node;  // plan step
};

const RecordSpec& record_spec(std::type_identity<EmployerBoardUpgradeEntry>);

}  // namespace tovik::records
