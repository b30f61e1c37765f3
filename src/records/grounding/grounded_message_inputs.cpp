/*
 * Declares how three message records map to JSON, one `record_spec` overload per record type. Each
 * overload builds its spec once, on first use, and hands out a reference to that static, so
 * callers may keep it while the program runs. The list `relevant_facts` holds `MessageSourceFact`
 * records, which have a spec of their own.
 */
#include "records/grounding/grounded_message_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ComposeMessageDraftInput>) {
    using R = ComposeMessageDraftInput;
    // Three fields are required: `workerId`, `intent` and `channel`. Each `std::optional` member
    // is paired with `optional` and each vector with `defaulted`; reading starts from a
    // default-constructed record, so a list that is not filled stays empty. A new member should
    // follow the same pairing.
    static const RecordSpec spec = make_record_spec(
        "ComposeMessageDraftInput",
        {
            required<&R::worker_id>("workerId"),
            optional<&R::worker_run_id>("workerRunId"),
            optional<&R::result_id>("resultId"),
            required<&R::intent>("intent"),
            optional<&R::recipient_display_name>("recipientDisplayName"),
            required<&R::channel>("channel"),
            optional<&R::subject>("subject"),
            defaulted<&R::relevant_facts>("relevantFacts"),
            defaulted<&R::user_approved_questions>("userApprovedQuestions"),
            defaulted<&R::approved_user_facts>("approvedUserFacts"),
            optional<&R::tone_preference>("tonePreference"),
            optional<&R::length_preference>("lengthPreference"),
            defaulted<&R::prohibited_claims>("prohibitedClaims"),
            defaulted<&R::prohibited_topics>("prohibitedTopics"),
            defaulted<&R::required_inclusions>("requiredInclusions"),
            defaulted<&R::optional_inclusions>("optionalInclusions"),
            optional<&R::previous_message_context>("previousMessageContext"),
            optional<&R::revision_instruction>("revisionInstruction"),
            optional<&R::maximum_output_length>("maximumOutputLength"),
            optional<&R::draft_id>("draftId"),
            optional<&R::provider_kind>("providerKind"),
            optional<&R::fixture_id>("fixtureId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<EditMessageDraftInput>) {
    using R = EditMessageDraftInput;
    // The quoted string is the JSON key, so renaming a C++ member leaves the written form alone,
    // while changing the string does not.
    static const RecordSpec spec = make_record_spec(
        "EditMessageDraftInput",
        {
            required<&R::draft_id>("draftId"),
            required<&R::message_body>("messageBody"),
            optional<&R::subject>("subject"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MessageSendRequestResult>) {
    using R = MessageSendRequestResult;
    // The member pointers are checked by the compiler, but the key strings are not.
    static const RecordSpec spec = make_record_spec(
        "MessageSendRequestResult",
        {
            required<&R::mode>("mode"),
            required<&R::message>("message"),
            optional<&R::destination_url>("destinationUrl"),
            required<&R::message_body>("messageBody"),
        });
    return spec;
}

}  // namespace tovik::records
