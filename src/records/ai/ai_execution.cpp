/*
 * Binds a resolved step configuration and a prompt test's review keys to JSON, and answers two
 * questions about them. read_prompt_test_review picks the review out of a larger input through the
 * PromptTestReview table. credential_not_chosen_for_task works on a filled ResolvedAiExecution and
 * looks at its credential reference first, then at the recorded selection source.
 */
#include "records/ai/ai_execution.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ResolvedAiExecution>) {
    using A = ResolvedAiExecution;
    // stage_ids is the one list with omit_when_empty, so a step without stages has no stageIds key
    // in its written form.
    static const RecordSpec spec = make_record_spec(
        "ResolvedAiExecution", {
                                   required<&A::step_id>("stepId"),
                                   defaulted<&A::stage_ids>("stageIds").omit_when_empty(),
                                   required<&A::provider_id>("providerId"),
                                   optional<&A::model_id>("modelId"),
                                   required<&A::access_route>("accessRoute"),
                                   optional<&A::credential_reference>("credentialReference"),
                                   optional<&A::credential_display_name>("credentialDisplayName"),
                                   required<&A::prompt_id>("promptId"),
                                   required<&A::prompt_version>("promptVersion"),
                                   optional<&A::prompt_body>("promptBody"),
                                   required<&A::parameters>("parameters"),
                                   required<&A::budget_policy>("budgetPolicy"),
                                   required<&A::fallback_chain>("fallbackChain"),
                                   required<&A::approval_policy>("approvalPolicy"),
                                   required<&A::execution_location>("executionLocation"),
                                   required<&A::selection_sources>("selectionSources"),
                                   required<&A::policy_conflicts>("policyConflicts"),
                                   required<&A::validation>("validation"),
                               });
    return spec;
}

// All three keys are optional, so an input that carries none of them still reads as an empty
// review.
const RecordSpec& record_spec(std::type_identity<PromptTestReview>) {
    using P = PromptTestReview;
    static const RecordSpec spec = make_record_spec("PromptTestReview",
                                                    {
                                                        optional<&P::expected_account>("expectedAccount"),
                                                        optional<&P::plan_step_id>("planStepId"),
                                                        optional<&P::expected_model>("expectedModel"),
                                                    });
    return spec;
}

// An input of {"expectedModel": "m1", "other": 1} gives expected_model "m1" and two empty members.
// A value that is not an object, such as an array or null, gives an empty review and no error.
Result<PromptTestReview> read_prompt_test_review(const nlohmann::json& object) {
    // Only the object form exists: the keys are read out of the enclosing input, whose
    // other keys are skipped as unknown.
    if (!object.is_object())
        return PromptTestReview{};
    return read_from_value<PromptTestReview>(object);
}

// Answers true for whatever it cannot trace to a choice for this task: no reference, no usable
// source, or another source name.
bool credential_not_chosen_for_task(const ResolvedAiExecution& execution) {
    if (!execution.credential_reference)
        return true;
    // Taken as const, so the key must be checked before indexing: nlohmann's const operator[] does
    // not insert a missing key, and reading one is undefined.
    const nlohmann::json& sources = execution.selection_sources;
    if (!sources.is_object() || !sources.contains("credential") || !sources["credential"].is_string())
        return true;
    // get_ref throws on a type mismatch, which the is_string test above rules out. The reference
    // points into execution, so nothing is copied.
    const std::string& source = sources["credential"].get_ref<const std::string&>();
    // The match is exact: "step_override" gives false, while "account_default" or a name added
    // later gives true until it is listed here.
    return source != "responsibility_default" && source != "step_override";
}

}  // namespace tovik::records
