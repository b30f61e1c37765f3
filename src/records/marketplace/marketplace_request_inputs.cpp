/*
 * Maps the requests to acquire a release, publish a task and approve a task from JSON to their
 * members. Acquisition and approval refuse undeclared keys, while publishing is lenient and
 * requires no more than the worker id.
 */
#include "records/marketplace/marketplace_request_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<Acquisition>) {
    using R = Acquisition;
    // price is the one key not declared required; the release, its digest and the license digest
    // must all be named.
    static const RecordSpec spec = make_record_spec(
        "Acquisition",
        {
            defaulted<&R::price>("price"),
            required<&R::release_id>("releaseId"),
            required<&R::package_id>("packageId"),
            required<&R::version>("version"),
            required<&R::digest>("digest"),
            required<&R::license_digest>("licenseDigest"),
            required<&R::account_id>("accountId"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<PublishMarketplaceTaskInput>) {
    using R = PublishMarketplaceTaskInput;
    // An optional key left out leaves its member empty, so code using this record must tell "not
    // given" from an empty text.
    static const RecordSpec spec = make_record_spec(
        "PublishMarketplaceTaskInput",
        {
            optional<&R::setup_notes>("setupNotes"),
            required<&R::worker_id>("workerId"),
            optional<&R::package_id>("packageId"),
            optional<&R::expected_version>("expectedVersion"),
            optional<&R::release_notes>("releaseNotes"),
            optional<&R::name>("name"),
            optional<&R::summary>("summary"),
            optional<&R::category>("category"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ApprovalInput>) {
    using R = ApprovalInput;
    // confirmed is required, not defaulted, so consent has to be stated in the request. A request
    // with no origins to add still has to carry additionalOrigins.
    static const RecordSpec spec = make_record_spec(
        "ApprovalInput",
        {
            required<&R::task_id>("taskId"),
            required<&R::additional_origins>("additionalOrigins"),
            required<&R::expected_review_digest>("expectedReviewDigest"),
            required<&R::confirmed>("confirmed"),
        },
        UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
