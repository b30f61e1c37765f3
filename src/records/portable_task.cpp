/*
 * Declares how three task records map to JSON keys, as tables the generic reader and writer walk
 * instead of hand-written parsing. Each overload is picked by its type_identity argument, builds
 * its table on the first call and returns a reference that stays valid for the rest of the
 * program.
 */
#include "records/portable_task.h"

#include "records/json_forms.h"

namespace tovik::records {

// These keys are part of the text that digests are taken over, so renaming or reordering them
// would change the digest of an unchanged step.
const RecordSpec& record_spec(std::type_identity<PortableMarketplaceStep>) {
    using S = PortableMarketplaceStep;
    static const RecordSpec spec = make_record_spec("PortableMarketplaceStep",
                                                    {
                                                        required<&S::portable_id>("portableId"),
                                                        required<&S::position>("position"),
                                                        required<&S::step_type>("stepType"),
                                                        required<&S::label>("label"),
                                                        required<&S::config>("config"),
                                                        required<&S::enabled>("enabled"),
                                                    });
    return spec;
}

// A portable step can't be read as an action: its "portableId" is an undeclared key, which is
// refused here, and the required "id" is missing.
const RecordSpec& record_spec(std::type_identity<ActionSnapshot>) {
    using S = ActionSnapshot;
    static const RecordSpec spec = make_record_spec("ActionSnapshot",
                                                    {
                                                        required<&S::id>("id"),
                                                        required<&S::position>("position"),
                                                        required<&S::step_type>("stepType"),
                                                        required<&S::label>("label"),
                                                        required<&S::config>("config"),
                                                        required<&S::enabled>("enabled"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MarketplacePackItemReference>) {
    using R = MarketplacePackItemReference;
    // The version member is an unsigned 32-bit number, so it holds 0 to 4294967295, unlike the
    // signed 64-bit positions above.
    static const RecordSpec spec = make_record_spec("MarketplacePackItemReference",
                                                    {
                                                        required<&R::package_id>("packageId"),
                                                        required<&R::package_version>("packageVersion"),
                                                    });
    return spec;
}

}  // namespace tovik::records
