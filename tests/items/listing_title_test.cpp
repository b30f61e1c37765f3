/*
 * Checks the cleaning of listing titles and the database pass that applies it to stored results.
 * The first test feeds raw titles straight to the cleaner; the second stores results with and
 * without a collected title, runs the pass twice and reads the rows back. Its database comes from
 * the fixture, already upgraded, so the tables and the index it names must exist by then.
 */
#include "items/listings/listing_title.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/sqlite/query.h"
#include "store/upgraded_database.h"

namespace tovik::items {
namespace {

struct TitleCase {
    const char* name;
    std::string raw;
    std::string cleaned;
};

// Long badges such as NEW LISTING may touch a following capital, but short ones such as SALE and
// AD need a separator, or SALEM and ADIDAS would be cut. At most four badges are removed, so five
// ADs leave one. If removal would leave nothing, the title stays and only its white space is
// tidied: "NEW LISTING: " becomes "NEW LISTING:".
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

class RawTitleBackfillTest : public tovik::testing::UpgradedDatabaseTest {
protected:
    // Joining NULL with || gives NULL for the whole text in SQLite, so coalesce is needed to show
    // a missing raw title. The ORDER BY keeps the comparison stable.
    std::vector<std::string> rows() {
        return MUST(list("SELECT id || ':' || coalesce(raw_title, 'null') || '/' || title FROM worker_results ORDER BY id",
                         [](const store::Row& row) { return row.text(0); }));
    }
};

// Results stored by writers that keep no collected title get it, and a cleaned title, on
// the next upgrade pass; the pass finds them through an index, not by reading every result.
TEST_F(RawTitleBackfillTest, FillsOnlyResultsWithoutACollectedTitle) {
    // The worker and its run go in first because the results refer to them. Row b already has a
    // collected title and must come through unchanged.
    execute(R"sql(
INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w', 'Bikes', 'Bikes', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at)
    VALUES ('r', 'w', 'completed', 1, 'manual', 'live', 1);
INSERT INTO worker_results (id, worker_id, worker_run_id, title, raw_title, metadata_json, created_at) VALUES
    ('a', 'w', 'r', 'SPONSORED | Trek bike', NULL, '{}', 1),
    ('b', 'w', 'r', 'Kept title', 'NEW LISTING: Kept title', '{}', 2),
    ('c', 'w', 'r', 'Plain lamp', NULL, '{}', 3);
)sql");
    ASSERT_TRUE(backfill_raw_titles(db));
    const std::vector<std::string> filled = {"a:SPONSORED | Trek bike/Trek bike",
                                             "b:NEW LISTING: Kept title/Kept title", "c:Plain lamp/Plain lamp"};
    EXPECT_EQ(rows(), filled);
    // A second pass must change nothing. If it took row a again, the cleaned "Trek bike" would
    // overwrite the collected title.
    ASSERT_TRUE(backfill_raw_titles(db));
    EXPECT_EQ(rows(), filled);

    // Column 3 of the plan holds the readable description of the step, which names the index in
    // use.
    const auto plan = MUST(list("EXPLAIN QUERY PLAN SELECT id, title FROM worker_results WHERE raw_title IS NULL",
                                [](const store::Row& row) { return row.text(3); }));
    // Stops the test here on a different size, since plan[0] is read next.
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_NE(plan[0].find("idx_worker_results_raw_title_pending"), std::string::npos) << plan[0];
}

}  // namespace
}  // namespace tovik::items
