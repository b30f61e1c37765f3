#pragma once
// Saved results, activity events, browser profiles and the application status as the
// user interface sees them, and the error answer of the pack commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct WorkerResult {
    std::string id;
    std::string worker_id;
    std::string worker_run_id;
    std::string worker_name;
    std::optional<std::string> source_url;
    std::string title;
    std::optional<std::string> content;
    std::string metadata_json;
    nlohmann::json buyer_watch;  // parsed; null when missing, unreadable or not asked for
    std::optional<int64_t> buyer_update_at;
    std::optional<std::string> fingerprint;
    bool is_new = false;
    bool is_saved = false;
    bool is_dismissed = false;
    std::optional<std::string> screenshot_path;           // of the run that saved it
    std::optional<std::string> screenshot_metadata_json;  // of the run that saved it
    int64_t created_at = 0;
    std::optional<std::string> campaign_occurrence_id;
    std::optional<std::string> resolved_state;  // "approved" or "superseded" for marketing artifacts
};

struct ActivityEvent {
    std::string id;
    std::optional<std::string> worker_id;
    std::optional<std::string> worker_run_id;
    std::optional<std::string> worker_name;  // null when the worker no longer exists
    std::string event_type;
    std::string message;
    std::string metadata_json;
    int64_t created_at = 0;
};

struct BrowserProfile {
    std::string id;
    std::string name;
    std::string site_name;
    std::string start_url;
    std::string status;  // "ready" or "cleared"
    std::optional<int64_t> last_used_at;
    int64_t created_at = 0;
    int64_t updated_at = 0;
    int64_t worker_count = 0;
    // The name of the task whose live run uses the session now; none when no run does.
    std::optional<std::string> in_use_by;
};

struct AppStatus {
    std::string browser_identity;
    std::string database_path;
    std::string execution_mode;
    std::string scheduler_status;
};

const RecordSpec& record_spec(std::type_identity<WorkerResult>);
const RecordSpec& record_spec(std::type_identity<ActivityEvent>);
const RecordSpec& record_spec(std::type_identity<BrowserProfile>);
const RecordSpec& record_spec(std::type_identity<AppStatus>);

// The status panel's texts; only the database path varies.
AppStatus app_status(std::string database_path);

// The error answer of `save_marketplace_pack` and `publish_task_to_marketplace`: three
// known conflict texts become an object with `code` and `message`; any other text stays
// a plain JSON string.
nlohmann::json pack_command_error(std::string_view message);

}  // namespace tovik::records
