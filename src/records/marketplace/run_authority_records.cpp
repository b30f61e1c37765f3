/*
 * Fixes the stored form of the authority a run is frozen with and reads or writes it as JSON.
 * FrozenAuthority nests a PreparedAuthority, which may in turn nest a LocalReview and a Grant, so
 * a change to an inner spec also changes the outer text and its hash. Names such as origins and
 * capabilities are held in std::set, which sorts them and drops repeats: adding b, a, b leaves a,
 * b, and the order of insertion cannot affect the hash.
 */
#include "records/marketplace/run_authority_records.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<LocalReview>) {
    using R = LocalReview;
    static const RecordSpec spec = make_record_spec(
        "LocalReview",
        {
            required<&R::id>("id"),
            required<&R::worker_id>("workerId"),
            required<&R::release_digest>("releaseDigest"),
            required<&R::plan_version_id>("planVersionId"),
            required<&R::definition_digest>("definitionDigest"),
            required<&R::additional_origins>("additionalOrigins"),
            required<&R::reviewed_at>("reviewedAt"),
        },
        UnknownKeys::refuse);
    return spec;
}

// A grant without a member keeps the member key with null, because the entry has no
// omit_when_empty; adding it would change the hash of such grants.
const RecordSpec& record_spec(std::type_identity<Grant>) {
    using R = Grant;
    static const RecordSpec spec = make_record_spec(
        "Grant",
        {
            optional<&R::member>("member"),
            required<&R::capabilities>("capabilities"),
            required<&R::call_origins>("callOrigins"),
            required<&R::action_types>("actionTypes"),
        },
        UnknownKeys::refuse);
    return spec;
}

// Absence takes the other form here: without a review or a grant, localReview and bundleGrant
// vanish from the text and signedJson is the last key. Writing null for them would give the same
// authority a different hash.
const RecordSpec& record_spec(std::type_identity<PreparedAuthority>) {
    using R = PreparedAuthority;
    static const RecordSpec spec = make_record_spec(
        "PreparedAuthority",
        {
            required<&R::worker_id>("workerId"),
            required<&R::package_id>("packageId"),
            required<&R::package_version>("packageVersion"),
            required<&R::release_id>("releaseId"),
            required<&R::key_id>("keyId"),
            required<&R::payload_digest>("payloadDigest"),
            required<&R::review_digest>("reviewDigest"),
            required<&R::license_digest>("licenseDigest"),
            required<&R::origins>("origins"),
            required<&R::installed_at>("installedAt"),
            required<&R::signed_json>("signedJson"),
            defaulted<&R::local_review>("localReview").omit_when_empty(),
            defaulted<&R::bundle_grant>("bundleGrant").omit_when_empty(),
        },
        UnknownKeys::refuse);
    return spec;
}

// With no plan version the text still holds planVersionId as null, between runId and planDigest.
const RecordSpec& record_spec(std::type_identity<FrozenAuthority>) {
    using R = FrozenAuthority;
    static const RecordSpec spec = make_record_spec(
        "FrozenAuthority",
        {
            required<&R::schema_version>("schemaVersion"),
            required<&R::run_id>("runId"),
            optional<&R::plan_version_id>("planVersionId"),
            required<&R::plan_digest>("planDigest"),
            required<&R::captured_at>("capturedAt"),
            required<&R::release>("release"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<InheritedBrowserAuthority>) {
    using R = InheritedBrowserAuthority;
    static const RecordSpec spec = make_record_spec(
        "InheritedBrowserAuthority",
        {
            required<&R::authority_id>("authorityId"),
            required<&R::origins>("origins"),
        },
        UnknownKeys::refuse);
    return spec;
}

// Checks form only: planDigest and the release's digests come back as stored and are not
// recomputed.
Result<FrozenAuthority> read_frozen_authority(std::string_view text) {
    return read_from_text<FrozenAuthority>(text);
}

std::string write_frozen_authority_json(const FrozenAuthority& authority) { return write_text(authority); }

std::string write_prepared_authority(const PreparedAuthority& authority) {
    return write_text(authority);
}

// There are three outcomes, so test the Result before the optional. Null succeeds with no value,
// an object with authorityId and an empty origins list succeeds with a value that names no
// websites, and an empty object fails because authorityId is required.
Result<std::optional<InheritedBrowserAuthority>> read_inherited_authority(const nlohmann::json& value) {
    return read_from_value<std::optional<InheritedBrowserAuthority>>(value);
}

}  // namespace tovik::records
