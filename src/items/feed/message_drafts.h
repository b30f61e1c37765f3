#pragma once
// Seller message drafts as the Updates feed and the task page list them: each draft with
// its versions, newest version first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// One saved version of a draft. The two JSON columns fall back on their own ({} and [])
// when their text does not parse, so one damaged column does not hide the version.
struct MessageDraftVersion {
    std::string id;
    int64_t version_number = 0;
    std::string origin;
    std::string message_body;
    std::optional<std::string> subject;
    std::string validation_status;
    nlohmann::json validation_json;
    nlohmann::json source_refs;
    bool user_modified = false;
    std::optional<std::string> revision_instruction;
    int64_t created_at = 0;
};

struct MessageDraft {
    std::string id;
    std::string worker_id;
    std::optional<std::string> worker_run_id;
    std::optional<std::string> result_id;
    std::optional<std::string> ai_request_id;
    std::string destination_type;
    std::string destination_label;
    std::optional<std::string> recipient_display_name;
    std::optional<std::string> listing_title;
    std::optional<std::string> listing_url;
    std::string intent;
    std::string status;
    std::string grounding_status;
    std::string source_summary;
    std::optional<std::string> current_version_id;
    std::optional<std::string> sent_version_id;
    bool user_edited = false;
    bool dismissed = false;
    bool send_supported = false;
    int64_t created_at = 0;
    int64_t updated_at = 0;
    std::vector<MessageDraftVersion> versions;
};

const records::RecordSpec& record_spec(std::type_identity<MessageDraftVersion>);
const records::RecordSpec& record_spec(std::type_identity<MessageDraft>);

// The versions of one draft, highest version number first; the first row that cannot be
// read ends the listing with the store's text.
Result<std::vector<MessageDraftVersion>> list_message_draft_versions(store::Database& connection,
                                                                     std::string_view draft_id);

// The drafts of one task, or of every task when `worker_id` is absent, most recently
// updated first, each with its versions; read in one deferred transaction so a draft and
// its versions are of one state of the store. Fails with the store's text.
Result<std::vector<MessageDraft>> list_message_drafts(store::Database& connection,
                                                      std::optional<std::string_view> worker_id);

// One draft of the worker with its versions, as the listing shows it; nothing when the
// worker has no draft with that id. Fails with the store's text.
Result<std::optional<MessageDraft>> read_message_draft(store::Database& connection, std::string_view worker_id,
                                                      std::string_view draft_id);

}  // namespace tovik::items
