#pragma once
// The input with which the local task library saves a pack of released tasks.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/portable_task.h"
#include "records/record_spec.h"

namespace tovik::records {

struct SaveMarketplacePackInput {
    std::optional<std::string> id;  // none for a new pack
    std::string name;
    std::string summary;
    std::string category;
    std::optional<int64_t> price_minor;  // cents
    std::optional<std::string> currency;
    std::optional<std::string> license_type;
    std::vector<MarketplacePackItemReference> items;
};

const RecordSpec& record_spec(std::type_identity<SaveMarketplacePackInput>);

}  // namespace tovik::records
