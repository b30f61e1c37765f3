#include "items/listing_title.h"

#include <string>

#include <gtest/gtest.h>

namespace tovik::items {
namespace {

struct TitleCase {
    const char* name;
    std::string raw;
    std::string cleaned;
};

TEST(CleanListingTitle, BadgesHintsAndWhiteSpace) {
    const TitleCase cases[] = {
        {"badge with colon", "NEW LISTING: Trek bike", "Trek bike"},
        {"badge in other case with dash", "New listing - Trek bike", "Trek bike"},
        {"two badges behind separators", "SPONSORED | BEST MATCH | Trek bike", "Trek bike"},
        {"badge glued to a capital", "NEW LISTINGTrek bike", "Trek bike"},
        {"badge glued to a small letter stays", "NEW LISTINGtrek bike", "NEW LISTINGtrek bike"},
        {"badge glued to a non-ASCII capital", "SPONSOREDÉcole chair", "École chair"},
        {"short badge may not touch a capital", "SALEM oak table", "SALEM oak table"},
        {"AD may not touch a capital", "ADIDAS shoes", "ADIDAS shoes"},
        {"short badge with separator", "SALE: oak table", "oak table"},
        {"short badge with space", "HOT tub cover", "tub cover"},
        {"en dash and no-break space separate", "PROMOTED\u2013\u00a0Lamp", "Lamp"},
        {"the badge alone stays", "NEW LISTING", "NEW LISTING"},
        {"nothing would remain after the badge", "NEW LISTING: ", "NEW LISTING:"},
        {"at most four badges", "AD AD AD AD AD Bike", "AD Bike"},
        {"hint after a comma", "Trek bike, Opens in a new window or tab", "Trek bike"},
        {"hint glued and in capitals", "Trek bikeOPENS IN A NEW TAB", "Trek bike"},
        {"hint in parentheses", "Lamp (opens in a new tab)", "Lamp"},
        {"the hint alone stays", "Opens in a new tab", "Opens in a new tab"},
        {"white space runs", "Trek\tbike\u00a0 2020", "Trek bike 2020"},
        {"other Unicode spaces", "\u3000Trek\u2003bike ", "Trek bike"},
        {"text in the middle untouched", "Trek SPONSORED bike", "Trek SPONSORED bike"},
        {"badge and hint together", "BEST MATCH: Desk - Opens in new window", "Desk"},
        {"blank", " \t\n", ""},
        {"empty", "", ""},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_listing_title(c.raw), c.cleaned);
    }
}

}  // namespace
}  // namespace tovik::items
