/*
 * Describes the arguments of the two shared-question tools as strict records: every declared key
 * is required and any other key is refused.
 */
#include "records/runs/shared_question_tools.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<SharedQuestionRead>) {
    static const RecordSpec spec =
        make_record_spec("Read", {required<&SharedQuestionRead::code>("code")}, UnknownKeys::refuse);
    return spec;
}

// Because answer is required, {"code":"x","answer":null} is a suggestion of null, while
// {"code":"x"} alone is incomplete.
const RecordSpec& record_spec(std::type_identity<SharedQuestionSuggest>) {
    using R = SharedQuestionSuggest;
    static const RecordSpec spec = make_record_spec(
        "Suggest", {required<&R::code>("code"), required<&R::answer>("answer")}, UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
