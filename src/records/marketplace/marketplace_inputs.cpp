/*
 * Defines the JSON shape of submissions, reports and moderator decisions, used both for incoming
 * commands and for their journal copies. Because one spec serves both, a key that is renamed or
 * dropped here also affects entries already saved: under UnknownKeys::refuse, an old key no longer
 * declared makes the entry fail to read.
 */
#include "records/marketplace/marketplace_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<SubmissionInput>) {
    using R = SubmissionInput;
    // A new listing leaves out remotePackageId but must still send expectedRemoteVersion, as 0; an
    // update names the package and the version it expects there, for example 3.
    static const RecordSpec spec = make_record_spec(
        "SubmissionInput",
        {
            required<&R::account_id>("accountId"),
            required<&R::local_package_id>("localPackageId"),
            required<&R::local_version>("localVersion"),
            required<&R::local_digest>("localDigest"),
            required<&R::license>("license"),
            defaulted<&R::price_minor>("priceMinor"),
            optional<&R::remote_package_id>("remotePackageId"),
            required<&R::expected_remote_version>("expectedRemoteVersion"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ReportInput>) {
    using R = ReportInput;
    static const RecordSpec spec = make_record_spec(
        "ReportInput",
        {
            required<&R::account_id>("accountId"),
            required<&R::request_id>("requestId"),
            required<&R::release_id>("releaseId"),
            required<&R::digest>("digest"),
            required<&R::reason>("reason"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<Decision>) {
    using R = Decision;
    // The three review flags are defaulted and start as false, so leaving one out has to keep
    // meaning that the check was not done. A price, when given, is read by SandboxPrice's own
    // spec, which refuses undeclared keys too.
    static const RecordSpec spec = make_record_spec(
        "Decision",
        {
            defaulted<&R::price>("price"),
            required<&R::account_id>("accountId"),
            required<&R::kind>("kind"),
            required<&R::target_id>("targetId"),
            required<&R::expected_status>("expectedStatus"),
            optional<&R::digest>("digest"),
            required<&R::reviewed_digest>("reviewedDigest"),
            required<&R::decision>("decision"),
            required<&R::reason>("reason"),
            defaulted<&R::content_reviewed>("contentReviewed"),
            defaulted<&R::rights_reviewed>("rightsReviewed"),
            defaulted<&R::tested>("tested"),
        },
        UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
