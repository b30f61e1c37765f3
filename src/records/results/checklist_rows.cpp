/*
 * Maps a checklist and its items to JSON under snake_case keys equal to the member names, where
 * the other result records use camelCase. An item points to its list through checklist_id alone;
 * neither record nests the other, so the two are read and written separately. Each table is built
 * once, on first use, and shared by later calls.
 */
#include "records/results/checklist_rows.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The optional members may hold nothing, and none of them is marked omit_when_empty, so an empty
// project, template or description still keeps its key. The two times are plain required numbers.
const RecordSpec& record_spec(std::type_identity<Checklist>) {
    using R = Checklist;
    static const RecordSpec spec = make_record_spec("Checklist", {
                                                                     required<&R::id>("id"),
                                                                     required<&R::workspace_id>("workspace_id"),
                                                                     optional<&R::project_id>("project_id"),
                                                                     required<&R::entity_type>("entity_type"),
                                                                     required<&R::entity_id>("entity_id"),
                                                                     optional<&R::template_id>("template_id"),
                                                                     required<&R::title>("title"),
                                                                     optional<&R::description>("description"),
                                                                     required<&R::created_at>("created_at"),
                                                                     required<&R::updated_at>("updated_at"),
                                                                 });
    return spec;
}

// The word required appears in two roles: the helper that makes a key mandatory, and the item's
// own member, reached as R::required.
const RecordSpec& record_spec(std::type_identity<ChecklistItem>) {
    using R = ChecklistItem;
    // The metadata goes out as a string holding JSON text, not as a nested object, so a reader has
    // to parse it a second time.
    static const RecordSpec spec = make_record_spec("ChecklistItem",
                                                    {
                                                        required<&R::id>("id"),
                                                        required<&R::checklist_id>("checklist_id"),
                                                        required<&R::title>("title"),
                                                        optional<&R::description>("description"),
                                                        required<&R::sort_order>("sort_order"),
                                                        required<&R::required>("required"),
                                                        required<&R::state>("state"),
                                                        required<&R::visual_state>("visual_state"),
                                                        optional<&R::completed_at>("completed_at"),
                                                        optional<&R::metadata_json>("metadata_json"),
                                                        required<&R::created_at>("created_at"),
                                                        required<&R::updated_at>("updated_at"),
                                                    });
    return spec;
}

}  // namespace tovik::records
