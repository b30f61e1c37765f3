/*
 * Finds each "$" amount in a text, attaches the pay period named shortly after it, and reduces the
 * findings to one record. Scanning keeps byte offsets into the text, because the words between two
 * amounts decide whether they form a range. One amount becomes a minimum equal to its maximum, two
 * joined amounts become a range, and other combinations are reported as ambiguous. Periodic
 * amounts can be filtered out before that count is taken.
 */
#include "items/operations/visible_money.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/text.h"

namespace tovik::items {

namespace {

// `raw` views the scanned text and is valid only as long as that text. `start` is the "$", `end`
// is one past the amount with its "k"; `period` is null when no period word follows.
struct FoundAmount {
    std::string_view raw;
    double amount = 0;
    size_t start = 0;
    size_t end = 0;
    const char* period = nullptr;
};

// Unused slots hold an empty word, which the search must skip, since an empty string is found in
// every text.
struct PeriodWords {
    const char* period;
    std::array<std::string_view, 5> words;
};

// The order decides, not the position in the text: month words are tried before week
// words, so "$40 per week, paid monthly" is monthly.
constexpr std::array<PeriodWords, 4> k_period_words = {{
    {"hour", {"/hr", "/hour", "per hour", " hourly", ""}},
    {"year", {"/yr", "/year", "per year", " a year", "annual"}},
    {"month", {"/mo", "/month", "per month", "monthly", ""}},
    {"week", {"/wk", "/week", "per week", "weekly", ""}},
}};

bool is_scan_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_amount_char(char c) {
    return (c >= '0' && c <= '9') || c == ',' || c == '.';
}

// Digits with at most one point, commas removed first; "." alone or nothing fails.
std::optional<double> read_amount(std::string_view run) {
    std::string digits;
    size_t points = 0;
    for (char c : run) {
        if (c == ',')
            continue;
        points += c == '.' ? 1 : 0;
        digits.push_back(c);
    }
    // "1.2.3" fails here, while "45." at the end of a sentence still reads as 45.
    if (points > 1 || digits.empty() || digits == ".")
        return std::nullopt;
    // Read in the C locale: the desktop shell sets the user's locale, whose decimal
    // separator may not be a point.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // A number too large for a double comes back as infinity, which find_amounts drops.
    return strtod_l(digits.c_str(), nullptr, c_locale);
}

// The first 32 characters after an amount, up to the next "$", ASCII letters lowered.
const char* period_after(std::string_view text, size_t from) {
    std::string_view rest = text.substr(from);
    // Stopping at the next "$" keeps a later amount's period from being given to this one: in "$20
    // to $30/hr" only the second gets "hour".
    rest = rest.substr(0, rest.find('$'));
    size_t characters = 0;
    size_t cut = 0;
    while (cut < rest.size() && characters < 32) {
        ++cut;
        // Steps over UTF-8 continuation bytes, so that the limit counts characters and the cut
        // never splits one.
        while (cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80)
            ++cut;
        ++characters;
    }
    std::string window = support::ascii_lowercase(rest.substr(0, cut));
    for (const PeriodWords& period : k_period_words)
        for (std::string_view word : period.words)
            if (!word.empty() && window.find(word) != std::string::npos)
                return period.period;
    return nullptr;
}

std::vector<FoundAmount> find_amounts(std::string_view text) {
    std::vector<FoundAmount> found;
    size_t position = 0;
    while ((position = text.find('$', position)) != std::string_view::npos) {
        const size_t start = position;
        size_t cursor = start + 1;
        while (cursor < text.size() && is_scan_space(text[cursor]))
            ++cursor;
        // Only spaces follow this "$", so no later amount can exist.
        if (cursor >= text.size())
            break;
        size_t run_end = cursor;
        while (run_end < text.size() && is_amount_char(text[run_end]))
            ++run_end;
        // A comma after the last digit ends the clause, not the amount: "$5, $10" is two
        // amounts, not the range "$5," to "$10".
        while (run_end > cursor && text[run_end - 1] == ',')
            --run_end;
        if (run_end == cursor) {
            // The cursor is at least one past the "$", so the scan advances; in "$$5" the second
            // "$" is still found.
            position = cursor;
            continue;
        }
        double multiplier = 1;
        size_t end = run_end;
        // "$45k" becomes 45000, and the period is searched for after the "k".
        if (end < text.size() && (text[end] == 'k' || text[end] == 'K')) {
            multiplier = 1000;
            ++end;
        }
        // Set before the checks below, so that a rejected amount is passed over and not read
        // again.
        position = end;
        std::optional<double> amount = read_amount(text.substr(cursor, run_end - cursor));
        if (!amount)
            continue;
        double value = *amount * multiplier;
        if (!std::isfinite(value) || value < 0)
            continue;
        found.push_back({text.substr(start, end - start), value, start, end, period_after(text, end)});
    }
    return found;
}

nlohmann::json ambiguous(const char* reason) {
    return {{"status", "ambiguous_visible_text"}, {"reason", reason}};
}

// A null `const char*` must not reach the json constructor, which would read it as a string.
nlohmann::json period_value(const char* period) {
    return period ? nlohmann::json(period) : nlohmann::json(nullptr);
}

nlohmann::json explicit_money(double minimum, double maximum, const char* period, std::string_view raw) {
    return {{"status", "explicit_visible_text"},
            {"currency", "USD"},
            {"minimum", minimum},
            {"maximum", maximum},
            {"period", period_value(period)},
            {"raw", std::string(raw)}};
}

// A dash may stand anywhere between the amounts, so "$20/hr - $30/hr" is a range; "to" must stand
// alone, apart from white space and case.
bool joins_a_range(std::string_view between) {
    std::string text = support::ascii_lowercase(support::trim_white_space(between));
    return text.empty() || text == "to" || text.find('-') != std::string::npos ||
           text.find("\u2013") != std::string::npos || text.find("\u2014") != std::string::npos;
}

}  // namespace

nlohmann::json read_visible_money(std::string_view text, PeriodicAmounts periodic) {
    std::vector<FoundAmount> amounts;
    // Filtering comes before counting: with `dropped`, "$900, $75/mo" is the single price 900, not
    // two amounts.
    for (FoundAmount& amount : find_amounts(text))
        if (periodic == PeriodicAmounts::kept || !amount.period)
            amounts.push_back(amount);
    if (amounts.empty())
        return {{"status", "not_visible_in_summary"}};
    if (amounts.size() == 1)
        return explicit_money(amounts[0].amount, amounts[0].amount, amounts[0].period, amounts[0].raw);
    if (amounts.size() > 2)
        return ambiguous("multiple_amounts");
    const FoundAmount& first = amounts[0];
    const FoundAmount& second = amounts[1];
    if (!joins_a_range(text.substr(first.end, second.start - first.end)))
        return ambiguous("multiple_amounts");
    // Compared as text, since `!=` on the bare pointers would compare addresses. A period missing
    // on one side is no conflict.
    if (first.period && second.period && std::string_view(first.period) != second.period)
        return ambiguous("mixed_periods");
    // A period on either side holds for both: "$20-$30/hr" is 20 to 30 per hour.
    const char* period = first.period ? first.period : second.period;
    // "$30 - $20" gives minimum 20 and maximum 30, while `raw` keeps the order of the text.
    return explicit_money(std::min(first.amount, second.amount), std::max(first.amount, second.amount), period,
                          text.substr(first.start, second.end - first.start));
}

}  // namespace tovik::items
