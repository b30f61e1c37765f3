/*
 * Maps the two paging cursors to JSON, with keys that together fix one place in a list.
 */
#include "records/results/page_cursors.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<QueueCursor>) {
    using R = QueueCursor;
    static const RecordSpec spec = make_record_spec(
        "Cursor", {required<&R::created_at>("createdAt"), required<&R::position>("position"),
                   required<&R::id>("id")});
    return spec;
}

// The id breaks ties: after (500, "b") come (500, "a") and (499, "z"), but not (500, "c").
const RecordSpec& record_spec(std::type_identity<HistoryCursor>) {
    using R = HistoryCursor;
    static const RecordSpec spec =
        make_record_spec("Cursor", {required<&R::created_at>("createdAt"), required<&R::id>("id")});
    return spec;
}

}  // namespace tovik::records
