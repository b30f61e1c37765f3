#pragma once
// What the controlled browser and its companion window send about a live run: the
// report of a finished step attempt, a newly picked page target for a failed step, and
// a saved browser profile to create or update.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `complete_live_step`.
struct LiveStepCompletion {
    std::string profile_id;  // the profile whose primary website pane reports
    std::string run_id;
    std::string step_run_id;
    int64_t attempt_number = 0;
    std::optional<std::string> queue_item_id;  // for a posting-reading step
    bool success = false;
    std::optional<std::string> output_json;  // JSON text, kept unparsed
    std::optional<std::string> error_message;
};

// Input of `repair_picked_step`.
struct RepairPickedStepInput {
    std::string profile_id;
    std::string run_id;
    std::string step_run_id;
    int64_t expected_revision = 0;  // highest repair revision the user saw, 0 for none
    nlohmann::json locator;         // the picked element as the page sent it, any value
};

// Input of `save_browser_profile`.
struct BrowserProfileInput {
    std::optional<std::string> id;  // none creates a profile
    std::string name;
    std::string site_name;
    std::string start_url;
};

const RecordSpec& record_spec(std::type_identity<LiveStepCompletion>);
const RecordSpec& record_spec(std::type_identity<RepairPickedStepInput>);
const RecordSpec& record_spec(std::type_identity<BrowserProfileInput>);

}  // namespace tovik::records
