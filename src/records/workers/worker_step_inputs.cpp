/*
 * Builds the field tables that map the JSON keys of the two input records to their members, each
 * once on first call and then handed out by reference.
 */
#include "records/workers/worker_step_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

namespace {

// Repeats the member initialiser in QuestionStepSettings, so settings read without "answerType"
// and a default-constructed record agree; change the two together.
std::string default_answer_type() { return "short_text"; }

}  // namespace

const RecordSpec& record_spec(std::type_identity<StepInput>) {
    using R = StepInput;
    static const RecordSpec spec = make_record_spec(
        "StepInput",
        {
            optional<&R::id>("id"),
            required<&R::step_type>("stepType"),
            required<&R::label>("label"),
            required<&R::config_json>("configJson"),
            optional<&R::is_enabled>("isEnabled"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<QuestionStepSettings>) {
    using R = QuestionStepSettings;
    static const RecordSpec spec = make_record_spec(
        "Settings",
        {
            required<&R::question>("question"),
            defaulted<&R::answer_type, &default_answer_type>("answerType"),
            defaulted<&R::choices>("choices"),
        },
        UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
