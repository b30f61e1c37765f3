/*
 * Declares the JSON form of two task library inputs, one that saves a pack and one that publishes
 * a callable version. They differ in strictness: only the publishing input refuses undeclared
 * keys.
 */
#include "records/marketplace/task_library_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The optional entries are independent of each other, so this form lets a priceMinor of 250,
// meaning 2.50, arrive without a currency. The items key must be present even when an id names an
// existing pack.
const RecordSpec& record_spec(std::type_identity<SaveMarketplacePackInput>) {
    using S = SaveMarketplacePackInput;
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

// The refusal covers the keys of this object; interface and permissions are read by the rules of
// their own types. The expected digest is only carried here, not compared with the task's
// snapshot.
const RecordSpec& record_spec(std::type_identity<PublishTaskCallableInput>) {
    using P = PublishTaskCallableInput;
    static const RecordSpec spec = make_record_spec("PublishTaskCallableInput",
                                                    {
                                                        required<&P::task_id>("taskId"),
                                                        required<&P::expected_snapshot_digest>("expectedSnapshotDigest"),
                                                        required<&P::interface>("interface"),
                                                        required<&P::permissions>("permissions"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
