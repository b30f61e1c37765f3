/*
 * Supplies the mapping between the pack input struct and its JSON keys as one shared table, which
 * callers select by passing the struct's type tag.
 */
#include "records/task_library_inputs.h"

#include "records/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<SaveMarketplacePackInput>) {
    using S = SaveMarketplacePackInput;
    // The id must stay optional because a new pack has none to send. Price, currency and licence
    // type can each be missing without regard to the others, whereas name, summary, category and
    // items have to be present.
    static const RecordSpec spec = make_record_spec("SaveMarketplacePackInput",
                                                    {
                                                        optional<&S::id>("id"),
                                                        required<&S::name>("name"),
                                                        required<&S::summary>("summary"),
                                                        required<&S::category>("category"),
                                                        optional<&S::price_minor>("priceMinor"),
                                                        optional<&S::currency>("currency"),
                                                        optional<&S::license_type>("licenseType"),
                                                        required<&S::items>("items"),
                                                    });
    return spec;
}

}  // namespace tovik::records
