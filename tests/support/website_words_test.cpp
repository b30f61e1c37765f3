// The words a website chose, as a person's sentence repeats them, and the HTTP dates and
// domain names that sentences show a person in their own form.

#include <string>

#include <gtest/gtest.h>

#include "support/http_date.h"
#include "support/url_host.h"
#include "support/website_words.h"

namespace tovik::support {
namespace {

// website_words cleans the text first and measures it afterwards. So 500 control characters before
// "abc" still fit a limit of 3, while "abcd efgh" with a limit of 6 keeps five characters, loses
// the space at the end and becomes "abcd" plus an ellipsis.
TEST(WebsiteWords, TextIsCleanedAndBounded) {
    // Cut to a limit of 120, this leaves 119 letters, because the ellipsis takes the last place.
    const std::string long_realm = std::string(10000, 'a');
    // With a limit of 10, nine places are left beside the ellipsis, and the ninth holds the "e"
    // whose accent comes tenth. The letter is dropped along with its accent, so just the eight "x"
    // remain.
    const std::string accent_at_cut = std::string(8, 'x') + "e\xCC\x81yy";  // U+0301 falls at the cut
    // The limit counts characters, not bytes: 119 letters and an ellipsis are 122 bytes of UTF-8
    // and still fit 120. Some literals are split after a hex escape because an escape takes in
    // each hex digit that follows; "\x7f" joined to "area" would swallow the "a".
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"plain words stay", "Staff area", 120, "Staff area"},
        {"C0 controls and DEL become one space", "Staff\x01\x1b[31m\x7f" "area", 120, "Staff [31m area"},
        {"line breaks and tabs join the line", "  Staff\r\n\tarea  ", 120, "Staff area"},
        {"C1 controls become a space", "Staff\xC2\x85\xC2\x9B" "area", 120, "Staff area"},
        {"a right-to-left override is dropped", "fdp.\xE2\x80\xAE" "exe", 120, "fdp.exe"},
        {"embeddings, isolates and marks are dropped",
         "\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x81\xA6" "d\xE2\x81\xA7" "e\xE2\x81\xA8" "f\xE2\x81\xA9"
         "g\xE2\x80\x8E" "h\xE2\x80\x8F" "i\xD8\x9C" "j",
         120, "abcdefghij"},
        {"invisible marks are dropped", "\xEF\xBB\xBF" "St\xE2\x80\x8B" "aff\xE2\x81\xA0", 120, "Staff"},
        {"markup stays text for the view to escape", "<b>Staff</b>", 120, "<b>Staff</b>"},
        {"ill-formed bytes read as U+FFFD", "St\xFF" "aff", 120, "St\xEF\xBF\xBD" "aff"},
        {"non-Latin letters and joiners stay", "\xD9\x85\xD8\xAF\xDB\x8C\xD8\xB1\xE2\x80\x8C\xD9\x87\xD8\xA7", 120,
         "\xD9\x85\xD8\xAF\xDB\x8C\xD8\xB1\xE2\x80\x8C\xD9\x87\xD8\xA7"},
        {"text at the limit is whole", std::string(120, 'a'), 120, std::string(120, 'a')},
        {"a long text is cut with an ellipsis", long_realm, 120, std::string(119, 'a') + "\xE2\x80\xA6"},
        {"controls do not count toward the limit", std::string(500, '\x01') + "abc", 3, "abc"},
        {"a cut keeps a letter with its accent", accent_at_cut, 10, std::string(8, 'x') + "\xE2\x80\xA6"},
        {"a cut drops the space before it", "abcd efgh", 6, "abcd\xE2\x80\xA6"},
        {"only controls leave nothing", "\x01\x02\xE2\x80\xAE", 120, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(website_words(c.text, c.limit), c.expected);
    }
}

// The accepted forms give milliseconds since the Unix epoch in UTC. The whole text has to match,
// so a valid date followed by another word is refused.
TEST(HttpDate, TheThreeFormsAreRead) {
    constexpr std::int64_t k_1994 = 784111777000;  // 1994-11-06T08:49:37Z
    // Two-digit years need a century: 94 becomes 1994 and 27 becomes 2027. A refusal is nullopt
    // rather than 0, since 0 is itself a valid instant.
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"preferred", "Sun, 06 Nov 1994 08:49:37 GMT", k_1994},
        {"obsolete RFC 850", "Sunday, 06-Nov-94 08:49:37 GMT", k_1994},
        {"asctime with a padded day", "Sun Nov  6 08:49:37 1994", k_1994},
        {"a two-digit year before 70 is of this century", "Friday, 01-Jan-27 00:00:00 GMT", 1798761600000},
        {"a leap day", "Tue, 29 Feb 2028 12:00:00 GMT", 1835438400000},
        {"no such day", "Mon, 30 Feb 2026 12:00:00 GMT", std::nullopt},
        {"an hour past the day", "Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
        {"another zone", "Sun, 06 Nov 1994 08:49:37 CET", std::nullopt},
        {"seconds are no date", "120", std::nullopt},
        {"trailing words", "Sun, 06 Nov 1994 08:49:37 GMT now", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_http_date(c.text), c.expected);
    }
}

// Labels are decoded one at a time, but a look-alike label holds back the whole name:
// "xn--e1afmkfd" is decoded beside "example" and stays in ASCII beside "xn--e1argc3h".
TEST(DomainToUnicode, NamesReadAsPeopleWriteThem) {
    struct Case {
        const char* name;
        const char* ascii;
        const char* expected;
    } cases[] = {
        {"a label of letters with accents", "xn--bcher-kva.example", "b\xC3\xBC" "cher.example"},
        {"every label converts", "xn--bcher-kva.xn--caf-dma", "b\xC3\xBC" "cher.caf\xC3\xA9"},
        {"an ASCII name stays", "shop.example", "shop.example"},
        {"a label that is no Punycode stays as it came", "xn--a.example", "xn--a.example"},
        {"a label of one other script", "xn--e1afmkfd.example", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.example"},
        {"a label mixing look-alike scripts stays in ASCII", "xn--pple-43d.com", "xn--pple-43d.com"},
        {"a label wholly of letters that pass for Latin ones stays in ASCII", "xn--80ak6aa92e.com",
         "xn--80ak6aa92e.com"},
        {"the same beside a label of its script that reads as itself", "xn--e1argc3h.xn--e1afmkfd",
         "xn--e1argc3h.xn--e1afmkfd"},
        {"a label of the same script with letters of its own", "xn--80a1acny.example",
         "\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is byte for byte, so the result has to be UTF-8 with the accented letters
        // in composed form, such as C3 BC for the u with two dots.
        EXPECT_EQ(domain_to_unicode(c.ascii), c.expected);
    }
}

}  // namespace
}  // namespace tovik::support
