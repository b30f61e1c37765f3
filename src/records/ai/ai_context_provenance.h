#pragma once
// Where an AI context item's value came from, and how far it may be trusted.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct AiContextProvenance {
    std::string source_type;
    std::string source_id;
    bool entered_by_user = false;
    bool imported = false;
    bool ai_generated = false;
    bool user_confirmed = false;
    bool approved_for_automatic_reuse = false;  // may be reused without asking again
    std::optional<int64_t> timestamp;
    std::optional<std::string> version;  // of the source
};

const RecordSpec& record_spec(std::type_identity<AiContextProvenance>);

}  // namespace tovik::records
