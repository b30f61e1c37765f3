#pragma once
// The column tables of every workspace answer record, in the order their answers write
// them.

#include "workspace/record_table.h"

namespace tovik::workspace {

extern const RecordTable workspace_record;
extern const RecordTable project_record;
extern const RecordTable asset_record;
extern const RecordTable timeline_event_record;
extern const RecordTable tag_record;
extern const RecordTable entity_tag_record;
extern const RecordTable location_record;
extern const RecordTable entity_location_record;
extern const RecordTable saved_view_record;
extern const RecordTable status_definition_record;
extern const RecordTable entity_status_record;
extern const RecordTable entity_link_record;
extern const RecordTable attached_resource_record;
extern const RecordTable reminder_record;
extern const RecordTable checklist_record;
extern const RecordTable checklist_item_record;
extern const RecordTable template_record;
extern const RecordTable checklist_template_record;
extern const RecordTable checklist_template_item_record;
extern const RecordTable integration_record;
extern const RecordTable automation_rule_record;
extern const RecordTable cached_thread_record;
extern const RecordTable thread_turn_record;
// The one record with camelCase keys, read from a SELECT of its own (no insert).
extern const RecordTable thread_selection_record;

}  // namespace tovik::workspace
