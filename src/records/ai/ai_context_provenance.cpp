/*
 * Binds AiContextProvenance to its JSON keys in one table, built on the first call and shared by
 * later ones.
 */
#include "records/ai/ai_context_provenance.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The five flags are declared required, not defaulted, even though the struct starts them at
// false; only timestamp and version are optional.
const RecordSpec& record_spec(std::type_identity<AiContextProvenance>) {
    using R = AiContextProvenance;
    static const RecordSpec spec = make_record_spec(
        "AiContextProvenance",
        {
            required<&R::source_type>("sourceType"),
            required<&R::source_id>("sourceId"),
            required<&R::entered_by_user>("enteredByUser"),
            required<&R::imported>("imported"),
            required<&R::ai_generated>("aiGenerated"),
            required<&R::user_confirmed>("userConfirmed"),
            required<&R::approved_for_automatic_reuse>("approvedForAutomaticReuse"),
            optional<&R::timestamp>("timestamp"),
            optional<&R::version>("version"),
        });
    return spec;
}

}  // namespace tovik::records
