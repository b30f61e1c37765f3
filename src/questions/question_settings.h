#pragma once
// The settings of an `ask_question` step: the question, the format of its answer and the
// choices of a choice answer, with the limits its settings check applies.

#include <string_view>

#include "records/workers/step_setting.h"

namespace tovik::questions {

inline constexpr records::StepSetting question_text{
    .key = "question",
    .label = "Question to ask",
    .size_limit = 2048,
    .required = true,
};
inline constexpr records::SettingOption k_answer_type_options[] = {
    {"short_text", "Short text"}, {"long_text", "Long text"}, {"number", "Number"},
    {"yes_no", "Yes or no"},      {"date", "Date"},           {"single_choice", "Choose one"},
    {"multiple_choice", "Choose several"},
};
inline constexpr records::StepSetting answer_type{
    .key = "answerType",
    .label = "Answer format",
    .kind = records::SettingKind::choice,
    .default_value = R"("short_text")",
    .options = k_answer_type_options,
};
inline constexpr std::string_view k_choice_answer_types[] = {"single_choice", "multiple_choice"};
// At most 64 distinct choices of at most 1,024 bytes each.
inline constexpr records::StepSetting answer_choices{
    .key = "choices",
    .label = "Answer choices",
    .kind = records::SettingKind::list,
    .size_limit = 64,
    .entry_size_limit = 1024,
    .required = true,
    .shown_when = records::SettingCondition{answer_type.key, k_choice_answer_types},
};

}  // namespace tovik::questions
