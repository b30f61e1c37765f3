#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "items/operations/setting_readers.h"
#include "steps/step_test_support.h"

namespace tovik::steps {
namespace {

using Check = std::function<Result<>(const nlohmann::json&)>;
using items::check_item_match_settings;
using items::read_calculation_settings;
using items::read_item_match_settings;
using items::read_page_read_settings;

struct SettingReadersCase {
    const char* name;
    Check check;
    const char* settings;
    const char* failure;  // nullptr: passes
};

void run_setting_readers_cases(std::initializer_list<SettingReadersCase> cases) {
    for (const SettingReadersCase& c : cases) {
        SCOPED_TRACE(c.name);
        Result<> result = c.check(nlohmann::json::parse(c.settings));
        EXPECT_EQ(testing::outcome(result), c.failure ? c.failure : "passed");
    }
}

constexpr std::string_view k_directions[] = {"ascending", "descending"};
Result<> direction(const nlohmann::json& s) {
    return items::read_choice_setting(s, "direction", k_directions, "sorting direction");
}
Result<> wait_ms(const nlohmann::json& s) {
    return items::check_number_setting_in_range(s, "wait", 0, 15000, "collection wait in milliseconds");
}
Result<> half(const nlohmann::json& s) {
    return items::check_number_setting_in_range(s, "share", 0.5, 2.5, "share");
}
Result<> item_limit(const nlohmann::json& s) {
    return items::check_number_setting_in_range(s, "maximum", 1, 10000, "item limit");
}
Result<> field(const nlohmann::json& s) {
    return items::require_text_setting(s, "field", 200, "numeric detail");
}

TEST(SettingReaders, GenericReaders) {
    std::string two_hundred(200, 'a');
    std::string padded = R"({"field":"   )" + two_hundred + R"(   "})";
    std::string too_long = R"({"field":")" + two_hundred + R"(b"})";
    run_setting_readers_cases({
        {"choice absent", direction, "{}", nullptr},
        {"choice null", direction, R"({"direction":null})", nullptr},
        {"choice exact", direction, R"({"direction":"descending"})", nullptr},
        {"choice capitalised", direction, R"({"direction":"Descending"})",
         "Choose a valid sorting direction."},
        {"choice number", direction, R"({"direction":1})", "Choose a valid sorting direction."},
        {"choice in a list", direction, R"([{"direction":"up"}])", nullptr},
        {"number upper bound", wait_ms, R"({"wait":15000})", nullptr},
        {"number fraction above", wait_ms, R"({"wait":15000.5})",
         "Choose a collection wait in milliseconds between 0 and 15000."},
        {"number below", wait_ms, R"({"wait":-1})",
         "Choose a collection wait in milliseconds between 0 and 15000."},
        {"number as text", wait_ms, R"({"wait":"100"})", "Choose a valid collection wait in milliseconds."},
        {"number null", wait_ms, R"({"wait":null})", nullptr},
        {"fractional bounds", half, R"({"share":3})", "Choose a share between 0.5 and 2.5."},
        {"fraction inside", half, R"({"share":2.25})", nullptr},
        {"a label that starts with a vowel", item_limit, R"({"maximum":0})", "Choose an item limit between 1 and 10000."},
        {"text padded to the limit", field, padded.c_str(), nullptr},
        {"text over the limit", field, too_long.c_str(), "Add a valid numeric detail."},
        {"text missing", field, "{}", "Add a valid numeric detail."},
        {"text blank", field, R"({"field":"  "})", "Add a valid numeric detail."},
        {"text with a tab inside", field, R"({"field":"a\tb"})", "Add a valid numeric detail."},
        {"text with a tab at the end", field, R"({"field":"ab\t"})", nullptr},
        {"text with a C1 control", field, R"({"field":"a\u0085b"})", "Add a valid numeric detail."},
    });
}

TEST(SettingReaders, ItemMatchAndCalculation) {
    run_setting_readers_cases({
        {"merge with a blank detail", check_item_match_settings, R"({"matchBy":["url","  "]})",
         "Choose at least one detail that identifies a match"},
        {"merge without details", check_item_match_settings, R"({"matchBy":[]})",
         "Choose at least one detail that identifies a match"},
        {"merge behaviour not a text", check_item_match_settings, R"({"matchBy":["url"],"mergeBehavior":5})",
         nullptr},
        {"merge behaviour unknown", check_item_match_settings,
         R"({"matchBy":["url"],"mergeBehavior":"merge"})", "Choose how matching items should be combined"},
        {"compare default", read_item_match_settings, "{}", nullptr},
        {"compare selected without details", read_item_match_settings,
         R"({"matchBy":"selected_fields","matchFields":[]})",
         "Choose at least one detail that identifies the same item"},
        {"compare selected", read_item_match_settings, R"({"matchBy":"selected_fields","matchFields":[1]})",
         nullptr},
        {"compare unknown", read_item_match_settings, R"({"matchBy":"url"})",
         "Choose how Tovik should recognize the same item"},
        {"calculation list", read_calculation_settings, "[]", "Calculation settings must be an object."},
        {"sum without a field", read_calculation_settings, R"({"calculation":"sum"})",
         "Add a valid numeric detail."},
        {"unknown calculation", read_calculation_settings, R"({"calculation":"median"})",
         "Choose a valid calculation."},
        {"count with a blank group", read_calculation_settings, R"({"calculation":"count","groupBy":"   "})",
         nullptr},
        {"group by a number", read_calculation_settings, R"({"groupBy":3})",
         "Choose a readable grouping detail."},
        {"group with a line break", read_calculation_settings, R"({"groupBy":"a\nb"})",
         "Add a valid grouping detail."},
    });
}

TEST(SettingReaders, PageRead) {
    std::string long_selector = R"({"readySelector":")" + std::string(2001, 'a') + R"("})";
    std::string limit_selector = R"({"readySelector":")" + std::string(2000, 'a') + R"("})";
    constexpr const char* source_page = "Choose the expected source page for this read.";
    constexpr const char* credentials =
        "Choose a complete HTTP or HTTPS source page without embedded credentials.";
    run_setting_readers_cases({
        {"nothing", read_page_read_settings, "{}", nullptr},
        {"fragment without page", read_page_read_settings, R"({"matchSourceFragment":true})", source_page},
        {"fragment null", read_page_read_settings, R"({"matchSourceFragment":null})", source_page},
        {"fragment with empty page", read_page_read_settings,
         R"({"matchSourceFragment":true,"expectedPageUrl":""})", credentials},
        {"no fragment, empty page", read_page_read_settings,
         R"({"matchSourceFragment":false,"expectedPageUrl":""})", nullptr},
        {"page a number", read_page_read_settings, R"({"expectedPageUrl":7})", credentials},
        {"page with credentials", read_page_read_settings,
         R"({"expectedPageUrl":"https://u:p@example.com/"})", credentials},
        {"page ftp", read_page_read_settings, R"({"expectedPageUrl":"ftp://example.com/"})", credentials},
        {"page fine", read_page_read_settings, R"({"expectedPageUrl":"https://example.com/results"})",
         nullptr},
        {"role of hyphens", read_page_read_settings, R"({"leverJobRole":"senior --- engineer"})",
         "Use job title words containing letters or numbers, or leave the title blank."},
        {"role blank", read_page_read_settings, R"({"leverJobRole":"   "})", nullptr},
        {"role null", read_page_read_settings, R"({"leverJobRole":null})",
         "Use job title words containing letters or numbers, or leave the title blank."},
        {"role in another script", read_page_read_settings, R"({"leverJobRole":"Инженер ٣"})", nullptr},
        {"items at the limit", read_page_read_settings, R"({"maxItems":200})", nullptr},
        {"items above", read_page_read_settings, R"({"maxItems":201})",
         "Choose a whole number between 1 and 200 items per check"},
        {"items zero", read_page_read_settings, R"({"maxItems":0})",
         "Choose a whole number between 1 and 200 items per check"},
        {"items written as a fraction", read_page_read_settings, R"({"maxItems":5.0})",
         "Choose a whole number between 1 and 200 items per check"},
        {"context null", read_page_read_settings, R"({"captureContext":null})",
         "Choose whether to collect surrounding text"},
        {"wait too long", read_page_read_settings, R"({"collectionTimeoutMs":15001})",
         "Choose a collection wait in milliseconds between 0 and 15000."},
        {"selector at the limit", read_page_read_settings, limit_selector.c_str(), nullptr},
        {"selector too long", read_page_read_settings, long_selector.c_str(),
         "Collection selectors must be text of at most 2000 characters"},
        {"empty state without ready", read_page_read_settings,
         R"({"emptyStateSelector":".none","readySelector":"  "})",
         "Choose a page-ready element before accepting an empty-results message"},
        {"empty state with ready", read_page_read_settings,
         R"({"emptyStateSelector":".none","readySelector":".list"})", nullptr},
    });
}

}  // namespace
}  // namespace tovik::steps
