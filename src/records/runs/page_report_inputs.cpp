/*
 * Declares the JSON keys of the navigation binding and of the shortlist cursor; each spec is built
 * once, on first use, and then shared.
 */
#include "records/runs/page_report_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<NavigationBinding>) {
    using R = NavigationBinding;
    static const RecordSpec spec = make_record_spec(
        "Binding",
        {
            required<&R::navigation_id>("navigationId"),
            required<&R::document_id>("documentId"),
            required<&R::document_started_at>("documentStartedAt"),
            required<&R::run_id>("runId"),
            required<&R::step_run_id>("stepRunId"),
            required<&R::attempt_number>("attemptNumber"),
            optional<&R::queue_item_id>("queueItemId"),
        });
    return spec;
}

// All three keys are required because each breaks the ties of the one before. Two items with score
// 0.8 and the same creation time differ only by `id`; without it, the next page could repeat or
// skip one of them.
const RecordSpec& record_spec(std::type_identity<ShortlistCursor>) {
    using R = ShortlistCursor;
    static const RecordSpec spec = make_record_spec(
        "Cursor",
        {
            required<&R::score>("score"),
            required<&R::created_at>("createdAt"),
            required<&R::id>("id"),
        });
    return spec;
}

}  // namespace tovik::records
