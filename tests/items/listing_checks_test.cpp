/*
 * Checks how listings are judged by what their text or card visibly shows: first the reading of
 * dollar amounts, then the job and marketplace criteria built on money, location and work
 * arrangement, and last the keys taken from listing links. Expected answers are compact JSON texts
 * with ascending keys, so a changed field, status or number type makes a row fail. Most criteria
 * rows go through detail(), which runs the whole check on a small item list and picks out one
 * field of the first item.
 */
#include <gtest/gtest.h>

#include "item_test_support.h"
#include "items/operations/listing_criteria.h"
#include "items/listings/listing_key.h"
#include "items/operations/visible_money.h"

namespace tovik::items {
namespace {

using testing::answer;
using testing::item_list;
using testing::value;

// Builds the expected record of a readable amount. The bounds are doubles on purpose: the writer
// keeps 45 and 45.0 apart, so integer bounds would not match. A null period must become JSON null
// explicitly, because a string cannot be built from a null pointer. raw is the matched part of the
// text as written, not the whole text.
std::string shown(double minimum, double maximum, const char* period, const char* raw) {
    nlohmann::json money = {{"status", "explicit_visible_text"},
                            {"currency", "USD"},
                            {"minimum", minimum},
                            {"maximum", maximum},
                            {"period", period ? nlohmann::json(period) : nlohmann::json(nullptr)},
                            {"raw", raw}};
    return json::to_text(money);
}

// The three answers without an amount. The two ambiguous ones share a status and differ only in
// their reason.
const std::string not_visible = R"({"status":"not_visible_in_summary"})";
const std::string multiple = R"({"reason":"multiple_amounts","status":"ambiguous_visible_text"})";
const std::string mixed = R"({"reason":"mixed_periods","status":"ambiguous_visible_text"})";

// Two amounts form a range when a dash, "to", white space or nothing stands between them; "or" and
// a comma do not join. The bounds are put in order while raw keeps the written order, so
// "$80k-$60k" gives 60000 to 80000. Commas are dropped before the number is read, which makes
// "$1,5" 15. Text that is no single number, such as "$1.2.3", and a number too large for a double,
// such as 400 nines, count as not visible.
TEST(ReadVisibleMoney, AmountsRangesAndPeriods) {
    struct Case {
        std::string text;
        PeriodicAmounts periodic;
        std::string money;
    } const cases[] = {
        {"", PeriodicAmounts::kept, not_visible},
        {"USD 500, 500 dollars, \u20ac500", PeriodicAmounts::kept, not_visible},
        {"Pay: $45/hr", PeriodicAmounts::kept, shown(45, 45, "hour", "$45")},
        {"$70,000 per year", PeriodicAmounts::kept, shown(70000, 70000, "year", "$70,000")},
        {"$1,200", PeriodicAmounts::kept, shown(1200, 1200, nullptr, "$1,200")},
        {"$60k \u2013 $80k a year", PeriodicAmounts::kept, shown(60000, 80000, "year", "$60k \u2013 $80k")},
        {"$80k-$60k", PeriodicAmounts::kept, shown(60000, 80000, nullptr, "$80k-$60k")},
        {"$10 $20", PeriodicAmounts::kept, shown(10, 20, nullptr, "$10 $20")},
        {"$5$6", PeriodicAmounts::kept, shown(5, 6, nullptr, "$5$6")},
        {"$5 TO $6", PeriodicAmounts::kept, shown(5, 6, nullptr, "$5 TO $6")},
        {"$5 or $10", PeriodicAmounts::kept, multiple},
        {"$5, $10", PeriodicAmounts::kept, multiple},
        {"$1 $2 $3", PeriodicAmounts::kept, multiple},
        {"$20/hr - $40,000/yr", PeriodicAmounts::kept, mixed},
        {"$20/hr to $40/hr", PeriodicAmounts::kept, multiple},
        {"$20/hr - $40", PeriodicAmounts::kept, shown(20, 40, "hour", "$20/hr - $40")},
        {"$ 1,200", PeriodicAmounts::kept, shown(1200, 1200, nullptr, "$ 1,200")},
        {"$2.5K", PeriodicAmounts::kept, shown(2500, 2500, nullptr, "$2.5K")},
        {"$.50", PeriodicAmounts::kept, shown(0.5, 0.5, nullptr, "$.50")},
        {"$0", PeriodicAmounts::kept, shown(0, 0, nullptr, "$0")},
        {"$1,5", PeriodicAmounts::kept, shown(15, 15, nullptr, "$1,5")},
        {"$45,000, plus benefits", PeriodicAmounts::kept, shown(45000, 45000, nullptr, "$45,000")},
        {"$1.2.3", PeriodicAmounts::kept, not_visible},
        {"$, and $abc and $", PeriodicAmounts::kept, not_visible},
        {"$" + std::string(400, '9'), PeriodicAmounts::kept, not_visible},
        {"$40 per week, paid monthly", PeriodicAmounts::kept, shown(40, 40, "month", "$40")},
        {"$20 hourly", PeriodicAmounts::kept, shown(20, 20, "hour", "$20")},
        {"$20hourly", PeriodicAmounts::kept, shown(20, 20, nullptr, "$20")},
        {"$20 " + std::string(29, 'x') + "/hr", PeriodicAmounts::kept, shown(20, 20, nullptr, "$20")},
        {"$20 " + std::string(28, 'x') + "/hr", PeriodicAmounts::kept, shown(20, 20, "hour", "$20")},
        {"$20 \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9/hr",
         PeriodicAmounts::kept, shown(20, 20, "hour", "$20")},
        {"$1,200/mo", PeriodicAmounts::dropped, not_visible},
        {"$300 deposit, $1,200/mo", PeriodicAmounts::dropped, shown(300, 300, nullptr, "$300")},
        {"$50 deposit, $20/hr", PeriodicAmounts::dropped, shown(50, 50, nullptr, "$50")},
        {"$50 deposit, $20/hr", PeriodicAmounts::kept, multiple},
    };
    // A period is looked for only within 32 characters after the amount. In "$20 " plus 28 letters
    // plus "/hr" the space, letters and period take 1 + 28 + 3 = 32 and the hour is found; with 29
    // letters it is missed. The row of accented letters shows that characters are counted, not
    // UTF-8 bytes. With PeriodicAmounts::dropped, amounts that have a period are removed before
    // the rest is judged, so "$50 deposit, $20/hr" leaves a plain $50 instead of being ambiguous.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::to_text(read_visible_money(c.text, c.periodic)), c.money);
    }
}

// One field of the first item's `visibleDetails`.
std::string detail(const char* settings, const char* items, const char* path) {
    auto result = check_listing_criteria(value(settings), item_list(items));
    // A refused check comes back as text too, so it shows up as an ordinary mismatch with its
    // message.
    if (!result)
        return "error:" + result.error();
    // at() throws when the list is empty or the first item has no visibleDetails, so rows must
    // start with an object item.
    nlohmann::json found = result->at("items").at(0).at("visibleDetails");
    // Walks a dotted path one key at a time: "money.minimum" steps into money and then into
    // minimum. A path without a dot takes a single step, since substr with npos reaches to the
    // end.
    for (std::string_view rest = path; !rest.empty();) {
        size_t dot = rest.find('.');
        // The child is copied before the assignment, because it lives inside the value that is
        // being replaced.
        found = nlohmann::json(found.at(std::string(rest.substr(0, dot))));
        // The last key needs its own branch: npos + 1 wraps round to 0, which would leave rest
        // unchanged and look up the same key again.
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    return json::to_text(found);
}

// The summary is present even for an empty list, with all counts at zero.
TEST(CheckListingCriteria, WholeRecordAndSummary) {
    EXPECT_EQ(answer(check_listing_criteria(value(R"({"kind":"job"})"), {})),
              R"(ok:{"items":[],"summary":{"ambiguousMoneyCount":0,"basis":"visible_listing_text","checkedCount":0,"explicitMoneyCount":0,"inputCount":0,"moneyNotVisibleCount":0}})");
    // The requested location is trimmed in the answer, and $70,000 lies inside 60000 to 80000,
    // hence the overlap. The item "plain" is no object: it is passed through without
    // visibleDetails, yet it still counts as checked and as having no visible money.
    EXPECT_EQ(
        answer(check_listing_criteria(
            value(R"({"kind":"job","minimumPay":"$70,000 per year","location":" Portland ","workMode":"remote"})"),
            item_list(R"([{"title":"Engineer","content":"$60k - $80k a year, Remote, Portland"},"plain"])"))),
        R"(ok:{"items":[{"content":"$60k - $80k a year, Remote, Portland","title":"Engineer","visibleDetails":{"basis":"visible_listing_text","kind":"job","location":{"requested":"Portland","shown":null,"status":"explicit_visible_match"},"money":{"currency":"USD","maximum":80000.0,"minimum":60000.0,"period":"year","raw":"$60k - $80k","status":"explicit_visible_text"},"moneyCheck":"overlaps_minimum","workMode":{"requested":"remote","shown":null,"status":"explicit_visible_match"}}},"plain"],"summary":{"ambiguousMoneyCount":0,"basis":"visible_listing_text","checkedCount":2,"explicitMoneyCount":1,"inputCount":2,"moneyNotVisibleCount":1}})");
    // The kind is matched exactly, so "Job" is refused with the same message as a missing kind.
    EXPECT_EQ(answer(check_listing_criteria(value(R"({"kind":"Job"})"), {})),
              "error:Choose whether these are job or marketplace listings");
    EXPECT_EQ(answer(check_listing_criteria(value("{}"), {})),
              "error:Choose whether these are job or marketplace listings");
}

// For jobs the whole shown range is compared: with 60000 to 80000, a minimum of 55000 is met,
// 70000 overlaps and 90000 is not reached. Both sides need the same period, so "$70,000" without
// one stays unknown against a yearly range. A budget includes its own value, so $150 fits a budget
// of $150. A card without a USD currency, a text with several amounts and a budget with a period
// also give unknown, as no fair comparison is possible.
TEST(CheckListingCriteria, MoneyChecks) {
    const char* engineer = R"([{"title":"Engineer","content":"$60k - $80k a year, Remote"}])";
    const char* card150 = R"([{"craigslistCard":{"price":"$150","currency":"USD","location":"x"}}])";
    struct Case {
        const char* settings;
        const char* items;
        std::string check;
    } const cases[] = {
        {R"({"kind":"job","minimumPay":"$70,000 per year"})", engineer, R"("overlaps_minimum")"},
        {R"({"kind":"job","minimumPay":"$55k a year"})", engineer, R"("meets_minimum")"},
        {R"({"kind":"job","minimumPay":"$90k a year"})", engineer, R"("below_minimum")"},
        {R"({"kind":"job","minimumPay":"$70,000"})", engineer, R"("unknown")"},
        {R"({"kind":"job","minimumPay":"$40/hr"})", engineer, R"("unknown")"},
        {R"({"kind":"job"})", engineer, R"("unknown")"},
        {R"({"kind":"marketplace","budget":"$200"})", card150, R"("within_budget")"},
        {R"({"kind":"marketplace","budget":"$150"})", card150, R"("within_budget")"},
        {R"({"kind":"marketplace","budget":"$100"})", card150, R"("over_budget")"},
        {R"({"kind":"marketplace","budget":"$200"})", R"([{"craigslistCard":{"price":"$150","currency":null}}])",
         R"("unknown")"},
        {R"({"kind":"marketplace","budget":"$200"})", R"([{"craigslistCard":{"price":"$150"}}])", R"("unknown")"},
        {R"({"kind":"marketplace","budget":"$500"})", R"([{"title":"Bike $300, was $400"}])", R"("unknown")"},
        {R"({"kind":"marketplace","budget":"$500"})", R"([{"title":"Bike $300"}])", R"("within_budget")"},
        {R"({"kind":"marketplace","budget":"$500/mo"})", R"([{"title":"Bike $300"}])", R"("unknown")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " " + c.items);
        EXPECT_EQ(detail(c.settings, c.items, "moneyCheck"), c.check);
    }
}

// A craigslistCard that is present decides the money, even when it is null: the title's $90 is
// then ignored. The trimmed price must be an amount and nothing more, so "$150 obo" is only
// displayed as not verified. The card's currency is carried over, as with CAD. Without a card the
// text is read with periodic amounts left out, so "Room $900/mo" shows no price.
TEST(CheckListingCriteria, CardMoney) {
    struct Case {
        const char* items;
        std::string money;
    } const cases[] = {
        {R"([{"craigslistCard":{"price":" $150 ","currency":"CAD"}}])",
         R"({"currency":"CAD","maximum":150.0,"minimum":150.0,"period":null,"raw":"$150","status":"explicit_visible_text"})"},
        {R"([{"craigslistCard":{"price":"$150 obo","currency":"USD"}}])",
         R"({"displayed":"$150 obo","status":"not_verified"})"},
        {R"([{"craigslistCard":null,"title":"$90"}])", R"({"displayed":"","status":"not_verified"})"},
        {R"([{"title":"Room $900/mo"}])", not_visible},
        {R"([{"title":"Bike $300, was $400"}])", multiple},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        EXPECT_EQ(detail(R"({"kind":"marketplace"})", c.items, "money"), c.money);
    }
    // One item for each count: two amounts are ambiguous, $5 is explicit, and the number 7, which
    // is no object, counts as not visible.
    auto summary = check_listing_criteria(value(R"({"kind":"marketplace"})"),
                                          item_list(R"([{"title":"Bike $300, was $400"},{"title":"$5"},7])"));
    EXPECT_EQ(json::to_text(summary->at("summary")),
              R"({"ambiguousMoneyCount":1,"basis":"visible_listing_text","checkedCount":3,"explicitMoneyCount":1,"inputCount":3,"moneyNotVisibleCount":1})");
    // A job card never supplies money: the text does.
    EXPECT_EQ(detail(R"({"kind":"job"})", R"([{"title":"$5","leverCard":{"price":"$9"}}])", "money.minimum"), "5.0");
}

// A job's card location need only contain the requested words in order, so Portland matches
// "Portland, OR" but "OR Portland" does not. A marketplace card must equal the request apart from
// case and outer white space, so "Seattle WA" fails for Seattle. A location on the card, even an
// empty one, keeps the title from being searched; a card without that field lets the title count.
// Accented letters are not matched across case here.
TEST(CheckListingCriteria, LocationAndWorkArrangement) {
    struct Case {
        const char* settings;
        const char* items;
        const char* path;
        std::string expected;
    } const cases[] = {
        {R"({"kind":"job"})", R"([{"title":"x"}])", "location",
         R"({"requested":"","shown":null,"status":"not_requested"})"},
        {R"({"kind":"job","location":"Portland"})", R"([{"leverCard":{"location":"Portland, OR"}}])", "location",
         R"({"requested":"Portland","shown":"Portland, OR","status":"explicit_visible_match"})"},
        {R"({"kind":"job","location":"OR Portland"})", R"([{"leverCard":{"location":"Portland, OR"}}])",
         "location.status", R"("not_visible_in_summary")"},
        {R"({"kind":"job","location":"Portland"})", R"([{"title":"Portland","leverCard":{"location":""}}])",
         "location.status", R"("not_visible_in_summary")"},
        {R"({"kind":"marketplace","location":"SEATTLE"})", R"([{"craigslistCard":{"location":" seattle "}}])",
         "location", R"({"requested":"SEATTLE","shown":" seattle ","status":"explicit_visible_match"})"},
        {R"({"kind":"marketplace","location":"Seattle"})", R"([{"craigslistCard":{"location":"Seattle WA"}}])",
         "location.status", R"("not_visible_in_summary")"},
        {R"({"kind":"marketplace","location":"Seattle"})", R"([{"title":"bike in seattle","craigslistCard":{}}])",
         "location.status", R"("explicit_visible_match")"},
        {R"({"kind":"job","location":"\u00c9cole"})", R"([{"title":"\u00e9cole"}])", "location.status",
         R"("not_visible_in_summary")"},
        {R"({"kind":"job","workMode":"onsite"})", R"([{"title":"On-site position"}])", "workMode",
         R"({"requested":"onsite","shown":null,"status":"explicit_visible_match"})"},
        {R"({"kind":"job","workMode":"onsite"})", R"([{"title":"onsite"}])", "workMode.status",
         R"("not_visible_in_summary")"},
        {R"({"kind":"job","workMode":"remote"})", R"([{"leverCard":{"workplace":"On-site"}}])", "workMode",
         R"({"requested":"remote","shown":"On-site","status":"different_arrangement"})"},
        {R"({"kind":"job","workMode":"onsite"})", R"([{"leverCard":{"workplace":"On Site"}}])", "workMode.status",
         R"("explicit_visible_match")"},
        {R"({"kind":"job","workMode":"remote"})", R"([{"leverCard":{"workplace":"Flexible"}}])", "workMode.status",
         R"("not_visible_in_summary")"},
        {R"({"kind":"job","workMode":" any "})", R"([{"leverCard":{"workplace":"Remote"}}])", "workMode",
         R"({"requested":"any","shown":"Remote","status":"not_requested"})"},
        {R"({"kind":"marketplace","workMode":"remote"})", R"([{"title":"remote"}])", "workMode",
         R"({"requested":"remote","shown":null,"status":"not_requested"})"},
    };
    // For workMode, a card that names another known arrangement gives different_arrangement, while
    // an unknown word such as "Flexible" only gives not_visible_in_summary. "On Site" and
    // "On-site" on a card both stand for onsite. The request is trimmed, and "any" asks for
    // nothing. Marketplace listings are not checked for it at all, though the request is still
    // echoed.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " " + c.items);
        EXPECT_EQ(detail(c.settings, c.items, c.path), c.expected);
    }
}

// Two link forms give keys with different prefixes, so ids of one form cannot collide with those
// of the other. City links need https, a subdomain, no user name and the default port, which may
// be written out as :443. One or two path parts may stand before "d". Post numbers of 8 and 10
// digits are accepted, those of 7 and 13 are not. In the www form a query and fragment do not
// change the key.
TEST(ListingKeyFromUrl, RecognisedLinks) {
    struct Case {
        const char* link;
        std::optional<std::string> key;
    } const cases[] = {
        {"https://www.craigslist.org/view/d/trek-bike/abc_123-XY", "craigslist:abc_123-XY"},
        {"https://www.craigslist.org/view/d/trek-bike/abc_123-XY?x=1#y", "craigslist:abc_123-XY"},
        {"https://www.craigslist.org/view/d/trek-bike/abc1234", std::nullopt},
        {"https://www.craigslist.org/view/x/trek-bike/abc_123-XY", std::nullopt},
        {"https://seattle.craigslist.org/see/bik/d/trek-bike/7712345678.html", "craigslist-post:7712345678"},
        {"https://seattle.craigslist.org/bik/d/trek-bike/77123456.html", "craigslist-post:77123456"},
        {"http://seattle.craigslist.org/see/bik/d/trek-bike/7712345678.html", std::nullopt},
        {"https://seattle.craigslist.org:8443/see/bik/d/trek-bike/7712345678.html", std::nullopt},
        {"https://seattle.craigslist.org:443/see/bik/d/trek-bike/7712345678.html", "craigslist-post:7712345678"},
        {"https://user@seattle.craigslist.org/see/bik/d/trek-bike/7712345678.html", std::nullopt},
        {"https://seattle.craigslist.org/see/bik/d/trek-bike/7712345.html", std::nullopt},
        {"https://seattle.craigslist.org/see/bik/d/trek-bike/7712345678901.html", std::nullopt},
        {"https://seattle.craigslist.org/see/d/bik/trek-bike/7712345678.html", std::nullopt},
        {"https://craigslist.org/see/bik/d/trek-bike/7712345678.html", std::nullopt},
        {"https://example.org/see/bik/d/trek-bike/7712345678.html", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // Both sides are optionals, so a refused link must give no key at all; an empty string
        // would not pass.
        EXPECT_EQ(listing_key_from_url(c.link), c.key);
    }
}

}  // namespace
}  // namespace tovik::items
