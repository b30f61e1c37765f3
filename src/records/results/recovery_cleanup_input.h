#pragma once
// The recovery items the user asks to remove from the data-safety storage, with the
// digest of the cleanup they reviewed. Unknown keys are refused.

#include <string>
#include <type_traits>
#include <vector>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `cleanup_recovery_storage`.
struct CleanupInput {
    std::vector<std::string> ids;
    std::string expected_digest;
};

const RecordSpec& record_spec(std::type_identity<CleanupInput>);

}  // namespace tovik::records
