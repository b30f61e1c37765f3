/*
 * Maps library entries and packs to the JSON the user interface lists. Both tables are mostly
 * required keys, so an entry and a pack keep a steady shape, with an optional key just where a
 * value may truly be missing. Neither spec derives or checks anything: the values come from
 * whatever code fills the structs, or from the structs' own initial values. A pack's items are
 * described by the spec of their element type, so their keys are not repeated here.
 */
#include "records/marketplace/library_views.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<LibraryEntry>) {
    using E = LibraryEntry;
    // A task whose document cannot be parsed is still listed under this spec, with the status
    // "incompatible". Members that nothing fills keep their struct values, for example stepCount 0
    // and entryKind "private", so read the status before trusting the rest.
    static const RecordSpec spec = make_record_spec("LibraryEntry",
                                                    {
                                                        optional<&E::setup_notes>("setupNotes"),
                                                        required<&E::id>("id"),
                                                        required<&E::version>("version"),
                                                        required<&E::entry_kind>("entryKind"),
                                                        required<&E::visibility>("visibility"),
                                                        required<&E::category>("category"),
                                                        required<&E::name>("name"),
                                                        required<&E::summary>("summary"),
                                                        required<&E::author>("author"),
                                                        required<&E::status>("status"),
                                                        required<&E::step_count>("stepCount"),
                                                        required<&E::setup_requirements>("setupRequirements"),
                                                        required<&E::credentials_included>("credentialsIncluded"),
                                                        required<&E::local_files_included>("localFilesIncluded"),
                                                        optional<&E::source_worker_id>("sourceWorkerId"),
                                                        required<&E::created_at>("createdAt"),
                                                        required<&E::updated_at>("updatedAt"),
                                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MarketplacePack>) {
    using P = MarketplacePack;
    // saleReady and blockingRequirements are declared required even though the struct already sets
    // them, to false and six names. A pack built without touching them therefore shows as blocked;
    // setting saleReady alone would leave the six names in place and contradict them.
    static const RecordSpec spec = make_record_spec("MarketplacePack",
                                                    {
                                                        required<&P::id>("id"),
                                                        required<&P::version>("version"),
                                                        required<&P::name>("name"),
                                                        required<&P::summary>("summary"),
                                                        required<&P::category>("category"),
                                                        required<&P::status>("status"),
                                                        required<&P::visibility>("visibility"),
                                                        optional<&P::price_minor>("priceMinor"),
                                                        required<&P::currency>("currency"),
                                                        required<&P::license_type>("licenseType"),
                                                        required<&P::content_digest>("contentDigest"),
                                                        required<&P::items>("items"),
                                                        required<&P::commercial_state>("commercialState"),
                                                        required<&P::sale_ready>("saleReady"),
                                                        required<&P::blocking_requirements>("blockingRequirements"),
                                                        required<&P::created_at>("createdAt"),
                                                        required<&P::updated_at>("updatedAt"),
                                                    });
    return spec;
}

}  // namespace tovik::records
