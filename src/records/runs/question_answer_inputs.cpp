/*
 * Declares the JSON keys of the user's answer to a question and of two actions on its sharing and
 * links. The specs check presence and type only; `action` is read as any string, so its meaning
 * and the keys it needs are for the command to judge.
 */
#include "records/runs/question_answer_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<InformationAnswerInput>) {
    using R = InformationAnswerInput;
    static const RecordSpec spec = make_record_spec(
        "InformationAnswerInput",
        {
            required<&R::review_revision>("reviewRevision"),
            optional<&R::reviewed_agent_revision>("reviewedAgentRevision"),
            required<&R::id>("id"),
            required<&R::answer_json>("answerJson"),
            required<&R::remember>("remember"),
        });
    return spec;
}

// The two kinds of omission differ: an absent optional key stays distinguishable from a given one,
// while an absent `expectedSuggestionReceived` reads the same as false.
const RecordSpec& record_spec(std::type_identity<Manage>) {
    using R = Manage;
    static const RecordSpec spec = make_record_spec(
        "Manage",
        {
            required<&R::request_id>("requestId"),
            required<&R::action>("action"),
            optional<&R::expected_revision>("expectedRevision"),
            optional<&R::expected_link_revision>("expectedLinkRevision"),
            defaulted<&R::expected_suggestion_received>("expectedSuggestionReceived"),
            optional<&R::question_digest>("questionDigest"),
        },
        UnknownKeys::refuse);
    return spec;
}

// The request, its revision and the link revision are all optional because one record serves
// several actions. Leaving out `allowAutomaticAnswer` gives false, so automatic answers must be
// asked for explicitly.
const RecordSpec& record_spec(std::type_identity<LinkInput>) {
    using R = LinkInput;
    static const RecordSpec spec = make_record_spec(
        "LinkInput",
        {
            required<&R::action>("action"),
            defaulted<&R::allow_automatic_answer>("allowAutomaticAnswer"),
            optional<&R::request_id>("requestId"),
            optional<&R::review_revision>("reviewRevision"),
            optional<&R::revision>("revision"),
        },
        UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
