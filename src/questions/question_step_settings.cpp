/*
 * Checks the settings of a question step in order and stops at the first failure, so the user sees
 * one sentence at a time. The limits come from question_settings.h, while the messages spell out
 * the numbers themselves, so a changed limit needs its sentence changed too.
 */
#include "questions/question_step_settings.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "questions/question_settings.h"
#include "records/engine/json_forms.h"
#include "support/text.h"

namespace tovik::questions {

namespace {

bool is_answer_type(std::string_view type) {
    return std::ranges::find(k_answer_type_options, type, &records::SettingOption::value) !=
           std::end(k_answer_type_options);
}

}  // namespace

Result<std::vector<std::string>> read_answer_choices(std::string_view choices_json) {
    auto parsed = json::parse(choices_json);
    if (!parsed || !parsed->is_array() ||
        !std::ranges::all_of(*parsed, [](const nlohmann::json& choice) { return choice.is_string(); }))
        return fail("Use a list of answer choices.");
    std::vector<std::string> choices = parsed->get<std::vector<std::string>>();
    // The views point into choices, which must not be changed while this set is in use.
    std::set<std::string_view> seen;
    bool valid = !choices.empty() && choices.size() <= *answer_choices.size_limit;
    // Once valid is false the remaining tests are skipped. Trimming serves only the blank test:
    // "Yes" and "Yes " count as distinct, and lengths include the spaces.
    for (const std::string& choice : choices)
        valid = valid && !support::trim_white_space(choice).empty() && choice.size() <= *answer_choices.entry_size_limit &&
                seen.insert(choice).second;
    if (!valid)
        return fail("Give this question between one and 64 distinct, nonempty choices.");
    return choices;
}

Result<records::QuestionStepSettings> validate_question_step_settings(const nlohmann::json& settings) {
    auto read = records::read_from_value<records::QuestionStepSettings>(settings);
    if (!read || !settings.is_object())
        return fail("Enter a question and select a supported answer format.");
    const std::string& question = read->question;
    // size() counts bytes, not characters, so 2,048 passes and 2,049 fails.
    if (support::trim_white_space(question).empty() || question.size() > *question_text.size_limit ||
        question.find('\0') != std::string::npos)
        return fail("Enter a question of up to 2,048 bytes.");
    if (!is_answer_type(read->answer_type))
        return fail("Choose text, number, yes or no, date, or a choice list.");
    // Written back to JSON text so that both entry points share one set of rules; only a failure
    // matters here, the list it returns is dropped.
    if (std::ranges::find(k_choice_answer_types, read->answer_type) != std::end(k_choice_answer_types))
        TRY(read_answer_choices(nlohmann::json(read->choices).dump()));
    return read;
}

}  // namespace tovik::questions
