/*
 * Lists the JSON keys for saving marketing sources, drafts and artifacts and for starting an
 * action. Keys fall into three groups: those that must be present, those that fill an optional
 * member, and those that fall back to the member's default. The tables are shared statics built on
 * first use, and they say nothing about which texts or combinations of keys make sense.
 */
#include "records/marketing/marketing_content_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<MarketingSourceInput>) {
    using R = MarketingSourceInput;
    // A source with a `url`, with `content`, with both or with neither fits this table.
    static const RecordSpec spec = make_record_spec(
        "MarketingSourceInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::source_type>("sourceType"),
            required<&R::label>("label"),
            optional<&R::url>("url"),
            optional<&R::content>("content"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MarketingDraftInput>) {
    using R = MarketingDraftInput;
    // Without `sourceRefs` or `claimAnnotations` the vectors stay empty, so a reader need not tell
    // a missing list from an empty one. `originRequestId` is also defaulted, and its default is an
    // empty optional.
    static const RecordSpec spec = make_record_spec(
        "MarketingDraftInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::format>("format"),
            required<&R::title>("title"),
            required<&R::content>("content"),
            optional<&R::call_to_action>("callToAction"),
            defaulted<&R::source_refs>("sourceRefs"),
            defaulted<&R::claim_annotations>("claimAnnotations"),
            optional<&R::validation>("validation"),
            optional<&R::intended_destination>("intendedDestination"),
            optional<&R::intended_time>("intendedTime"),
            optional<&R::draft_id>("draftId"),
            optional<&R::origin>("origin"),
            defaulted<&R::origin_request_id>("originRequestId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MarketingArtifactInput>) {
    using R = MarketingArtifactInput;
    // `content` is a JSON value here, unlike the plain string of a draft, so an artifact can carry
    // structured data under the same key.
    static const RecordSpec spec = make_record_spec(
        "MarketingArtifactInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::artifact_type>("artifactType"),
            required<&R::content>("content"),
            defaulted<&R::source_refs>("sourceRefs"),
            optional<&R::validation>("validation"),
            optional<&R::origin>("origin"),
            optional<&R::artifact_id>("artifactId"),
            defaulted<&R::origin_request_id>("originRequestId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<StartMarketingActionInput>) {
    using R = StartMarketingActionInput;
    // Only `workerId` is required, so a request naming just the worker fits; `kind`, `format` and
    // `draftId` are not tied to one another here.
    static const RecordSpec spec = make_record_spec(
        "StartMarketingActionInput",
        {
            required<&R::worker_id>("workerId"),
            optional<&R::kind>("kind"),
            optional<&R::format>("format"),
            optional<&R::draft_id>("draftId"),
            optional<&R::revision_instruction>("revisionInstruction"),
        });
    return spec;
}

}  // namespace tovik::records
