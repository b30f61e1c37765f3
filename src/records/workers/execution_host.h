#pragma once
// One executor of the cloud-readiness registry: where it lives, whether it can take
// work now and which execution locations it can serve.

#include <string>
#include <type_traits>
#include <vector>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct ExecutionHost {
    std::string id;
    std::string name;
    std::string current_host;  // "desktop_app" or "unavailable"
    bool currently_available = false;
    std::vector<std::string> supported_locations;  // location ids
};

const RecordSpec& record_spec(std::type_identity<ExecutionHost>);

}  // namespace tovik::records
