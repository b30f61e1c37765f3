/*
 * Declares the JSON forms of a stored question and of the input that raises one, and derives the
 * revision that identifies what a user reviewed. The revision is made in two steps: the reviewed
 * fields are written as one fixed text, and that text is hashed. The record spec only carries
 * `reviewRevision`; filling it is up to the code that builds the record.
 */
#include "records/runs/information_request.h"

#include "records/engine/json_forms.h"
#include "support/crypto.h"

namespace tovik::records {

// Every key marked optional here belongs to a std::optional member. A new member needs an entry in
// this table, and also a place in the revision text if a change to it should make an earlier
// review stale.
const RecordSpec& record_spec(std::type_identity<InformationRequest>) {
    using R = InformationRequest;
    static const RecordSpec spec = make_record_spec(
        "InformationRequest",
        {
            required<&R::review_revision>("reviewRevision"),
            required<&R::blocks_worker>("blocksWorker"),
            required<&R::suggestion_ready>("suggestionReady"),
            required<&R::id>("id"),
            required<&R::worker_id>("workerId"),
            optional<&R::worker_run_id>("workerRunId"),
            optional<&R::stage_id>("stageId"),
            required<&R::question>("question"),
            required<&R::context_json>("contextJson"),
            required<&R::status>("status"),
            optional<&R::answer_json>("answerJson"),
            required<&R::remember_answer>("rememberAnswer"),
            optional<&R::operation_id>("operationId"),
            optional<&R::action_contract_id>("actionContractId"),
            optional<&R::detector_request_id>("detectorRequestId"),
            optional<&R::missing_fact_id>("missingFactId"),
            required<&R::expected_answer_type>("expectedAnswerType"),
            required<&R::allowed_answer_scopes_json>("allowedAnswerScopesJson"),
            required<&R::suggested_choices_json>("suggestedChoicesJson"),
            optional<&R::why_required>("whyRequired"),
            optional<&R::safe_alternative_json>("safeAlternativeJson"),
            required<&R::can_continue_without_answer>("canContinueWithoutAnswer"),
            optional<&R::answer_scope>("answerScope"),
            required<&R::provenance_json>("provenanceJson"),
            optional<&R::resumed_at>("resumedAt"),
            required<&R::dismissed>("dismissed"),
            optional<&R::downstream_request_id>("downstreamRequestId"),
            optional<&R::resulting_entity_type>("resultingEntityType"),
            optional<&R::resulting_entity_id>("resultingEntityId"),
            required<&R::created_at>("createdAt"),
            optional<&R::resolved_at>("resolvedAt"),
        });
    return spec;
}

// Only the worker and the question text must be given. Some members that the stored view requires,
// such as `contextJson` and `expectedAnswerType`, are optional here, so their values must be
// settled before a complete InformationRequest exists.
const RecordSpec& record_spec(std::type_identity<InformationRequestInput>) {
    using I = InformationRequestInput;
    static const RecordSpec spec = make_record_spec(
        "InformationRequestInput",
        {
            required<&I::worker_id>("workerId"),
            optional<&I::worker_run_id>("workerRunId"),
            optional<&I::stage_id>("stageId"),
            required<&I::question>("question"),
            optional<&I::context_json>("contextJson"),
            optional<&I::operation_id>("operationId"),
            optional<&I::action_contract_id>("actionContractId"),
            optional<&I::detector_request_id>("detectorRequestId"),
            optional<&I::missing_fact_id>("missingFactId"),
            optional<&I::expected_answer_type>("expectedAnswerType"),
            optional<&I::allowed_answer_scopes_json>("allowedAnswerScopesJson"),
            optional<&I::suggested_choices_json>("suggestedChoicesJson"),
            optional<&I::why_required>("whyRequired"),
            optional<&I::safe_alternative_json>("safeAlternativeJson"),
            optional<&I::can_continue_without_answer>("canContinueWithoutAnswer"),
            optional<&I::provenance_json>("provenanceJson"),
        });
    return spec;
}

// The text holds values without keys, so position alone tells one field from another. Reordering,
// adding or removing a value changes the hash of every question, and a revision taken earlier no
// longer matches. `review_revision` is not part of the text, so the function can run before that
// member is filled.
std::string information_request_revision_text(const InformationRequest& request) {
    const InformationRequest& r = request;
    std::string text = "[[";
    // The identity group has nine values. Optional ones are written too, even when absent, so the
    // later values keep their places.
    text += write_text(r.id) + ',' + write_text(r.worker_id) + ',' + write_text(r.worker_run_id) + ',' +
            write_text(r.stage_id) + ',' + write_text(r.created_at) + ',' + write_text(r.operation_id) + ',' +
            write_text(r.action_contract_id) + ',' + write_text(r.detector_request_id) + ',' +
            write_text(r.missing_fact_id);
    text += "],[";
    // The content group has ten values. Members ending in `_json` go in as strings, not as parsed
    // JSON, so a change of mere spacing inside `context_json` also gives a new revision.
    // `suggestion_ready` is left out: the arrival of a suggestion does not make the user's review
    // stale.
    text += write_text(r.question) + ',' + write_text(r.expected_answer_type) + ',' +
            write_text(r.suggested_choices_json) + ',' + write_text(r.allowed_answer_scopes_json) + ',' +
            write_text(r.why_required) + ',' + write_text(r.safe_alternative_json) + ',' +
            write_text(r.can_continue_without_answer) + ',' + write_text(r.blocks_worker) + ',' +
            write_text(r.context_json) + ',' + write_text(r.provenance_json);
    text += "]]";
    return text;
}

// Computes the 64-character digest from the current fields on each call and does not store it in
// the request. Call it again after changing a field that the text covers.
std::string information_request_review_revision(const InformationRequest& request) {
    return support::sha256_hex(information_request_revision_text(request));
}

}  // namespace tovik::records
