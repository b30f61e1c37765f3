#pragma once
// What one AI call consumed and cost, as the provider adapters and the coordinator
// count it. Stored with the request records and read back from them.

#include <cstdint>
#include <optional>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Amounts are US dollars or seconds; a non-finite amount is written as null and reads
// back as absent.
struct AiUsage {
    std::optional<uint64_t> input_tokens;
    std::optional<uint64_t> output_tokens;
    std::optional<uint64_t> cached_tokens;
    std::optional<uint64_t> images;
    std::optional<double> audio_seconds;
    std::optional<double> video_seconds;
    std::optional<uint64_t> embeddings;
    uint32_t requests = 0;
    std::optional<double> estimated_cost_usd;
    std::optional<double> actual_cost_usd;
    bool cost_unknown = false;
};

const RecordSpec& record_spec(std::type_identity<AiUsage>);

}  // namespace tovik::records
