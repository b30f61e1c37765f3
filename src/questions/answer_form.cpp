/*
 * Decides whether a JSON answer suits the name of its type. normalize_answer_for_field_type hands
 * both to fits, which picks the test for that name and refuses a name it does not know. The tests
 * share no state, and the stricter ones build on the simpler: a pattern is matched first, and
 * digits are read as numbers only afterwards. Each refusal gives the same message for its type, so
 * the caller does not learn which rule failed.
 */
#include <charconv>
#include <chrono>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "questions/answer_form.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::questions {

namespace {

// A NUL byte anywhere refuses the text, even when the rest is filled; white space alone counts as
// empty.
bool is_filled_text(const nlohmann::json& answer) {
    if (!answer.is_string())
        return false;
    const auto& text = answer.get_ref<const std::string&>();
    return !support::trim_white_space(text).empty() && text.find('\0') == std::string::npos;
}

// A finite decimal number, with an optional sign, written in full.
std::optional<double> read_decimal(std::string_view text) {
    // from_chars takes a leading minus but no plus, so one plus is dropped here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be compared: "12kg"
    // would otherwise pass as 12. It also reads "inf" and "nan", which isfinite refuses.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The first group has one to three digits and each later one exactly three: "1,234.50" passes,
// "12,34" fails on its second group and "1234,567" on its first. A second point is not noticed
// here; read_decimal refuses it afterwards.
bool has_grouped_digits(std::string_view amount) {
    if (amount.find_first_not_of("0123456789,.") != std::string_view::npos)
        return false;
    std::size_t point = amount.find('.');
    std::string_view whole = amount.substr(0, point);
    if (point != std::string_view::npos && amount.find(',', point) != std::string_view::npos)
        return false;
    std::size_t group_start = 0;
    bool first = true;
    for (;;) {
        std::size_t comma = whole.find(',', group_start);
        std::size_t length = (comma == std::string_view::npos ? whole.size() : comma) - group_start;
        if (first ? (length < 1 || length > 3) : length != 3)
            return false;
        if (comma == std::string_view::npos)
            return true;
        first = false;
        group_start = comma + 1;
    }
}

bool is_price(const nlohmann::json& answer) {
    if (answer.is_number())
        return std::isfinite(answer.get<double>()) && answer.get<double>() >= 0;
    if (!answer.is_string())
        return false;
    std::string_view amount = support::trim_white_space(answer.get_ref<const std::string&>());
    // At most one symbol is taken off, and only from the front: "$ 5" reads as 5, while "$$5" and
    // "-$5" fail in read_decimal. The pound and euro signs take several bytes, hence
    // symbol.size().
    for (std::string_view symbol : {"$", "\u00a3", "\u20ac"})
        if (amount.starts_with(symbol)) {
            amount = support::trim_white_space(amount.substr(symbol.size()));
            break;
        }
    if (amount.find(',') == std::string_view::npos) {
        auto value = read_decimal(amount);
        return value && *value >= 0;
    }
    if (!has_grouped_digits(amount))
        return false;
    std::string plain;
    for (char c : amount)
        if (c != ',')
            plain.push_back(c);
    // No test for a negative value is needed, since has_grouped_digits lets no minus through.
    return read_decimal(plain).has_value();
}

// Digits where `pattern` has 'd' and the same byte elsewhere.
bool matches_digits(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

// Checks neither bounds nor digits, so callers run matches_digits first. In "2024-05-17", offset 5
// and length 2 give 0, then 0 * 10 + 5 = 5.
int number_at(std::string_view text, std::size_t offset, std::size_t length) {
    int value = 0;
    for (std::size_t i = offset; i < offset + length; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// Looks at the first ten characters only, so that a date with a time can be passed whole; the
// caller checks the full length. ok() knows month lengths and leap years: 2024-02-29 passes,
// 2023-02-29 does not.
bool is_calendar_date(std::string_view text) {
    if (!matches_digits(text.substr(0, 10), "dddd-dd-dd"))
        return false;
    std::chrono::year_month_day date{std::chrono::year(number_at(text, 0, 4)),
                                     std::chrono::month(static_cast<unsigned>(number_at(text, 5, 2))),
                                     std::chrono::day(static_cast<unsigned>(number_at(text, 8, 2)))};
    return date.ok();
}

// The pattern comes first because number_at relies on it. "23:59" passes, "24:00" does not.
bool is_clock_time(std::string_view text) {
    return matches_digits(text, "dd:dd") && number_at(text, 0, 2) < 24 && number_at(text, 3, 2) < 60;
}

bool is_distinct_choice_list(const nlohmann::json& answer) {
    if (!answer.is_array() || answer.empty())
        return false;
    // Choices are compared by their exact text, so "A" and "A " count as two.
    std::set<std::string> seen;
    for (const auto& element : answer)
        if (!is_filled_text(element) || !seen.insert(element.get<std::string>()).second)
            return false;
    return true;
}

bool fits(std::string_view type, const nlohmann::json& answer) {
    if (type == "short_text" || type == "long_text" || type == "location" || type == "single_choice" ||
        type == "contact_information")
        return is_filled_text(answer);
    if (type == "number") {
        if (answer.is_number())
            return std::isfinite(answer.get<double>());
        return answer.is_string() &&
               read_decimal(support::trim_white_space(answer.get_ref<const std::string&>())).has_value();
    }
    if (type == "price")
        return is_price(answer);
    if (type == "yes_no" || type == "approval")
        return answer.is_boolean();
    if (type == "multiple_choice")
        return is_distinct_choice_list(answer);
    // The types below all need text, and get_ref throws on a value of another kind.
    if (!answer.is_string())
        return false;
    const auto& text = answer.get_ref<const std::string&>();
    if (type == "date")
        return text.size() == 10 && is_calendar_date(text);
    if (type == "time")
        return is_clock_time(text);
    // Ten characters of date, the T and five of time make 16, as in "2024-05-17T09:30". The size
    // is tested first so that text[10] and substr(11) stay in range.
    if (type == "date_time")
        return text.size() == 16 && is_calendar_date(text) && text[10] == 'T' && is_clock_time(text.substr(11));
    if (type == "url") {
        auto url = support::Url::parse(text);
        return url && (url->scheme() == "http" || url->scheme() == "https") && url->parsed_host() &&
               url->username().empty() && url->password().empty();
    }
    return false;
}

}  // namespace

Result<> normalize_answer_for_field_type(std::string_view answer_type, const nlohmann::json& answer) {
    if (fits(answer_type, answer))
        return {};
    std::string message = "Enter a valid ";
    for (char c : answer_type)
        message.push_back(c == '_' ? ' ' : c);
    return fail(std::move(message));
}

}  // namespace tovik::questions
