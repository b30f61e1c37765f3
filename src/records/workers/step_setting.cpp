#include "records/workers/step_setting.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"

namespace tovik::records {

nlohmann::json setting_default(const StepSetting& setting) {
    if (!setting.default_value)
        return nullptr;
    // The text is constant data of the program, always one JSON document.
    return MUST(json::parse(*setting.default_value));
}

}  // namespace tovik::records
