#pragma once
// The records around a marketing handoff reminder: the versions a handoff delivers, a
// change to a reminder, and what an export of a delivery takes its content from.

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// The approved copy version and media versions a handoff, export or publication delivers.
struct DeliveryVersions {
    std::string draft_version_id;
    std::vector<std::string> media_version_ids;
};

// A change to a reminder, tagged by `action`: cancel it, move it, or move it and replace
// the versions it delivers. Written with `action` first.
struct CancelReminder {};
struct MoveReminder {
    int64_t scheduled_for = 0;  // ms since the epoch
};
struct ReplaceReminder {
    int64_t scheduled_for = 0;  // ms since the epoch
    DeliveryVersions versions;
};
using Edit = std::variant<CancelReminder, MoveReminder, ReplaceReminder>;

// The input of a reminder change; `request_id` lets a retried change be recognised.
struct ReminderChange {
    std::string id;
    std::string request_id;
    Edit edit;
};

// What an export writes, tagged by `kind`: a draft at given versions, or an existing
// handoff reminder, which fixes its versions itself.
struct ExportDraft {
    std::string id;
    DeliveryVersions versions;
};
struct ExportHandoff {
    std::string id;
};
using ExportSource = std::variant<ExportDraft, ExportHandoff>;

const RecordSpec& record_spec(std::type_identity<DeliveryVersions>);
const RecordSpec& record_spec(std::type_identity<MoveReminder>);
const RecordSpec& record_spec(std::type_identity<ReplaceReminder>);
const TaggedSpec& tagged_spec(std::type_identity<Edit>);
const RecordSpec& record_spec(std::type_identity<ReminderChange>);
const RecordSpec& record_spec(std::type_identity<ExportDraft>);
const RecordSpec& record_spec(std::type_identity<ExportHandoff>);
const TaggedSpec& tagged_spec(std::type_identity<ExportSource>);

}  // namespace tovik::records
