// The request journal: the order of a page, paging by cursor, and the cursors and kinds it
// refuses, over saved submissions and decisions.

#include <gtest/gtest.h>

#include "hosted_store.h"
#include "marketplace/journal/request_journal.h"
#include "records/engine/json_forms.h"
#include "support/base64.h"

namespace tovik::marketplace::journal {
namespace {

using nlohmann::json;
using testing::hex_key;

class RequestJournal : public testing::HostedStore {
protected:
    // Both accounts have the id "a1" and so share one history scope; apart from the name, only the
    // last flag differs, and it decides whether decisions are open to them.
    records::Account moderator{"a1", "Mo", false, std::nullopt, std::nullopt, true};
    records::Account creator{"a1", "Cy", false, std::nullopt, std::nullopt, false};

    // Reads as the moderator on connection "c1" unless told otherwise. An unexpected refusal is
    // recorded as a failure and gives a null value.
    json page(std::string_view kind, const std::optional<std::string>& cursor = std::nullopt,
              const records::Account* account = nullptr, std::string_view connection = "c1") {
        auto answer = marketplace_request_page(db, connection, account ? *account : moderator, kind, cursor);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? *answer : json();
    }
    // An unexpected success returns empty text, which cannot match any of the refusal sentences
    // compared below.
    std::string refused(std::string_view kind, const std::optional<std::string>& cursor,
                        const records::Account& account, std::string_view connection = "c1") {
        auto answer = marketplace_request_page(db, connection, account, kind, cursor);
        EXPECT_FALSE(answer);
        return answer ? std::string() : answer.error();
    }
    static std::vector<std::string> keys(const json& page) {
        std::vector<std::string> out;
        for (const json& item : page["items"])
            out.push_back(item["requestKey"]);
        return out;
    }
    // Builds a cursor in the same form the journal hands out, base64url over the written record,
    // so a test can name positions that no page ever returned.
    static std::string cursor_text(const records::RequestHistoryCursor& cursor) {
        return support::encode_base64url(records::write_text(cursor));
    }
};

// Key 4 leads although it is the oldest, because it is unanswered. Keys 3 and 2 tie at time 300
// and fall back to the higher key first, then comes key 1 at 100. Keys 5 and 6 are unanswered and
// newest, yet stay out because they belong to another connection and another account.
TEST_F(RequestJournal, UnansweredComeFirstThenNewestWithTiesByKeyDescending) {
    add_submission(hex_key(1), 100, true);
    add_submission(hex_key(2), 300, true);
    add_submission(hex_key(3), 300, true, "c1", "a1", "pkg", 9);
    add_submission(hex_key(4), 50, false);  // older, but still waiting for its answer
    add_submission(hex_key(5), 999, false, "c2");
    add_submission(hex_key(6), 999, false, "c1", "a2");
    json first = page("submissions");
    EXPECT_EQ(keys(first), (std::vector<std::string>{hex_key(4), hex_key(3), hex_key(2), hex_key(1)}));
    EXPECT_TRUE(first["nextCursor"].is_null());
    EXPECT_EQ(first["items"][1]["name"], "Watch deals");
    // A listed item carries enough to show the row, such as its name, but not the saved request
    // itself.
    EXPECT_FALSE(first["items"][1].contains("request"));

    // A history without rows is an empty page, not a refusal.
    json empty = page("decisions");
    EXPECT_TRUE(empty["items"].empty());
    EXPECT_TRUE(empty["nextCursor"].is_null());
}

TEST_F(RequestJournal, PagesOfAHundredContinueFromTheCursor) {
    // Odd numbers stay unanswered and even ones are answered. Exactly 100 rows fill a page with
    // nothing left over, so no cursor may be offered yet.
    for (int n = 1; n <= 100; ++n)
        add_decision(hex_key(n), n, n % 2 == 0);
    json full = page("decisions");
    EXPECT_EQ(full["items"].size(), 100u);
    EXPECT_TRUE(full["nextCursor"].is_null());

    // Row 101 is answered, which gives 50 unanswered rows (1 to 99, odd) and 51 answered ones
    // (101, 100, 98 down to 2). The first page therefore ends at key 4 and leaves key 2 for the
    // second.
    add_decision(hex_key(101), 101, true);
    json first = page("decisions");
    ASSERT_EQ(first["items"].size(), 100u);
    ASSERT_TRUE(first["nextCursor"].is_string());
    json second = page("decisions", first["nextCursor"].get<std::string>());
    // The oldest answered decision is the last in the order.
    EXPECT_EQ(keys(second), (std::vector<std::string>{hex_key(2)}));
    EXPECT_TRUE(second["nextCursor"].is_null());

    // A cursor whose key is written in capitals names the same position.
    records::RequestHistoryCursor cursor =
        MUST(records::read_from_text<records::RequestHistoryCursor>(
            MUST(support::decode_base64url(first["nextCursor"].get<std::string>()))));
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : cursor.key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(page("decisions", cursor_text(cursor))["items"].size(), 1u);
}

TEST_F(RequestJournal, RefusesCursorsOfOtherHistoriesAndKindsNotOpenToTheAccount) {
    add_submission(hex_key(1), 1, true);
    const std::string scope = history_scope("c1", "a1", "submissions");
    // The position is answered (0), time 5, key 9. No such row is saved: a cursor marks a place in
    // the order and need not match an existing row.
    const std::string good = cursor_text({scope, 0, 5, hex_key(9)});
    struct Case {
        const char* name;
        std::string kind;
        std::optional<std::string> cursor;
        const records::Account* account;
        std::string connection;
        std::string message;
    };
    const std::string changed = "This request history changed. Refresh before loading more.";
    const std::string invalid = "Invalid request history cursor.";
    // The refusals fall into stages. The kind is checked before the cursor, so a creator asking
    // for decisions is told about access even with a cursor from another history. Next come the
    // 512-character limit and the decoding, which rejects padding and trailing text. A cursor that
    // decodes but has a foreign scope, a pending value of 2 or a short key is reported as a
    // changed history.
    const Case cases[] = {
        {"unknown kind", "purchases", std::nullopt, &moderator, "c1",
         "This request history is not available to your account."},
        {"decisions need a moderator", "decisions", good, &creator, "c1",
         "This request history is not available to your account."},
        {"too long", "submissions", std::string(513, 'A'), &moderator, "c1",
         "Refresh this request history before loading more."},
        {"padding", "submissions", good + "=", &moderator, "c1", invalid},
        {"not base64", "submissions", "a*b", &moderator, "c1", invalid},
        {"not a cursor", "submissions", support::encode_base64url(R"({"scope":"x"})"), &moderator, "c1", invalid},
        {"trailing text", "submissions", support::encode_base64url(records::write_text(
             records::RequestHistoryCursor{scope, 0, 5, hex_key(9)}) + "x"), &moderator, "c1", invalid},
        {"another kind", "reports", good, &moderator, "c1", changed},
        {"another connection", "submissions", good, &moderator, "c2", changed},
        {"pending outside 0 and 1", "submissions", cursor_text({scope, 2, 5, hex_key(9)}), &moderator, "c1",
         changed},
        {"short key", "submissions", cursor_text({scope, 0, 5, "abc"}), &moderator, "c1", changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused(c.kind, c.cursor, *c.account, c.connection), c.message);
    }
    // The same cursor works in its own history: the answered row at time 1 is older than time 5,
    // so it follows the position. This shows that the refusals above come from what each case
    // altered.
    EXPECT_EQ(page("submissions", good)["items"].size(), 1u);
}

TEST_F(RequestJournal, AListedRowThatCannotBeReadEndsThePage) {
    add_decision(hex_key(1), 1, false);
    // The trigger forbids changes to the saved input, so it has to go before the row can be
    // damaged.
    sql("DROP TRIGGER marketplace_review_request_immutable");
    sql("UPDATE task_marketplace_review_requests SET input_json='{' WHERE request_key=?1", hex_key(1));
    // One unreadable row refuses the whole page instead of being skipped, so a saved review cannot
    // silently vanish from the list.
    EXPECT_EQ(refused("decisions", std::nullopt, moderator), "The saved review is unreadable.");
}

}  // namespace
}  // namespace tovik::marketplace::journal
