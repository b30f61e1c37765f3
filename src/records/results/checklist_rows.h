#pragma once
// Checklists and their items as the workspace commands answer them: one stored row
// each, keyed by the column names.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct Checklist {
    std::string id;
    std::string workspace_id;
    std::optional<std::string> project_id;
    std::string entity_type;
    std::string entity_id;
    std::optional<std::string> template_id;  // the checklist template it was made from
    std::string title;
    std::optional<std::string> description;
    int64_t created_at = 0;  // ms since the epoch
    int64_t updated_at = 0;
};

struct ChecklistItem {
    std::string id;
    std::string checklist_id;
    std::string title;
    std::optional<std::string> description;
    int64_t sort_order = 0;
    int64_t required = 0;  // 1 for a required item; written as the number it is stored as
    std::string state;
    std::string visual_state;
    std::optional<int64_t> completed_at;  // set while the state is "done"
    std::optional<std::string> metadata_json;  // never parsed
    int64_t created_at = 0;  // ms since the epoch
    int64_t updated_at = 0;
};

const RecordSpec& record_spec(std::type_identity<Checklist>);
const RecordSpec& record_spec(std::type_identity<ChecklistItem>);

}  // namespace tovik::records
