// Whether an answer has the form its field type accepts, one row per rule that could go
// wrong, and the sentence that names the type.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "questions/answer_form.h"

namespace tovik::questions {
namespace {

using nlohmann::json;

TEST(AnswerForFieldType, AcceptsOnlyTheFormOfItsType) {
    struct Case {
        const char* type;
        json answer;
        bool valid;
    } const cases[] = {
        {"url", "http://example.com:8080/a", true},
        {"url", "ftp://example.com/", false},
        {"url", "https://ana@example.com/", false},
        {"url", "https://:secret@example.com/", false},
        {"url", "mailto:ana@example.com", false},
        {"url", "/relative", false},
        {"date", "2024-02-29", true},
        {"date", "2024-02-30", false},
        {"date", "2024-2-3", false},
        {"time", "09:05", true},
        {"time", "9:05", false},
        {"time", "24:00", false},
        {"date_time", "2024-05-01T09:30", true},
        {"date_time", "2024-05-01T09:30:00", false},
        {"date_time", "2024-05-01 09:30", false},
        {"number", -3, true},
        {"number", " 12.5e3 ", true},
        {"number", "1,000", false},
        {"number", "1e400", false},
        {"number", "inf", false},
        {"number", "nan", false},
        {"number", "$5", false},
        {"price", 0, true},
        {"price", -3, false},
        {"price", "$1,234.50", true},
        {"price", "\u00a3 12", true},
        {"price", "\u20ac0.99", true},
        {"price", "1,000,000", true},
        {"price", "1234.5", true},
        {"price", "-0", true},
        {"price", "12,34", false},
        {"price", ",123", false},
        {"price", "1,234.5,6", false},
        {"price", "-5", false},
        {"price", "$-5", false},
        {"price", "$$5", false},
        {"price", "5$", false},
        {"price", "USD 5", false},
        {"price", "1e400", false},
        {"yes_no", true, true},
        {"yes_no", "true", false},
        {"approval", false, true},
        {"short_text", " Ana", true},
        {"short_text", "   ", false},
        {"long_text", std::string("a\0b", 3), false},
        {"contact_information", 5, false},
        {"multiple_choice", {"a", " a"}, true},
        {"multiple_choice", {"a", "a"}, false},
        {"multiple_choice", json::array(), false},
        {"multiple_choice", {"a", " "}, false},
        {"Short_Text", "Ana", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.answer.dump());
        EXPECT_EQ(normalize_answer_for_field_type(c.type, c.answer).has_value(), c.valid);
    }
}

TEST(AnswerForFieldType, TheRefusalNamesTheTypeInWords) {
    EXPECT_EQ(normalize_answer_for_field_type("date_time", "soon").error(), "Enter a valid date time");
    EXPECT_EQ(normalize_answer_for_field_type("colour", "red").error(), "Enter a valid colour");
}

}  // namespace
}  // namespace tovik::questions
