#include "records/ai/prompt_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<SavePromptInput>) {
    using R = SavePromptInput;
    static const RecordSpec spec = make_record_spec(
        "SavePromptInput",
        {
            optional<&R::id>("id"),
            required<&R::name>("name"),
            required<&R::scope_type>("scopeType"),
            optional<&R::scope_id>("scopeId"),
            required<&R::skill_id>("skillId"),
            required<&R::capability_id>("capabilityId"),
            required<&R::base_prompt_id>("basePromptId"),
            required<&R::base_prompt_version>("basePromptVersion"),
            required<&R::prompt_body>("promptBody"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ComparePromptInput>) {
    using R = ComparePromptInput;
    static const RecordSpec spec = make_record_spec(
        "ComparePromptInput",
        {
            required<&R::prompt_id>("promptId"),
            required<&R::left_version>("leftVersion"),
            required<&R::right_version>("rightVersion"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<StepEditorRequest>) {
    using R = StepEditorRequest;
    static const RecordSpec spec = make_record_spec(
        "StepEditorRequest",
        {
            required<&R::worker_id>("workerId"),
            required<&R::step_id>("stepId"),
            required<&R::step_type>("stepType"),
            required<&R::capability_id>("capabilityId"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<StepContentInputRequest>) {
    using R = StepContentInputRequest;
    static const RecordSpec spec = make_record_spec(
        "StepContentInputRequest",
        {
            required<&R::worker_id>("workerId"),
            required<&R::plan_step_id>("planStepId"),
            required<&R::step_type>("stepType"),
        });
    return spec;
}

Result<StepAiPromptTestInput> read_step_ai_prompt_test_input(const nlohmann::json& value) {
    if (!value.is_object())
        return fail(json::invalid_type(json::describe_found(value), "struct StepAiPromptTestInput"));
    StepAiPromptTestInput input;
    bool has_worker_id = false;
    bool has_skill_id = false;
    // Entries come in ascending key order; the review's keys are read only after the
    // input's own fields are settled.
    for (const auto& [key, member] : value.items()) {
        if (key == "workerId" || key == "skillId") {
            if (!member.is_string())
                return fail(json::invalid_type(json::describe_found(member), "a string"));
            (key == "workerId" ? input.worker_id : input.skill_id) = member.get<std::string>();
            (key == "workerId" ? has_worker_id : has_skill_id) = true;
        } else if (key == "configuration") {
            input.configuration = member;
        }
    }
    if (!has_worker_id)
        return fail(json::missing_field("workerId"));
    if (!has_skill_id)
        return fail(json::missing_field("skillId"));
    input.review = TRY(read_prompt_test_review(value));
    return input;
}

}  // namespace tovik::records
