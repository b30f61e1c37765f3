#pragma once
// The inputs with which the local task library saves a pack of released tasks and
// publishes a task as a callable version.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/task_calls/permission_requirements.h"
#include "records/marketplace/portable_task.h"
#include "records/engine/record_declaration.h"
#include "records/task_calls/task_interfaces.h"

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

// The reviewed callable definition; refuses unknown keys.
struct PublishTaskCallableInput {
    std::string task_id;
    std::string expected_snapshot_digest;
    Interface interface;
    PermissionRequirements permissions;
};

const RecordSpec& record_spec(std::type_identity<SaveMarketplacePackInput>);
const RecordSpec& record_spec(std::type_identity<PublishTaskCallableInput>);

}  // namespace tovik::records
