// Marketplace replies and records (account, token, price, scope, request-history cursor)
// and the marketplace command inputs saved in the request journals.
#include <gtest/gtest.h>

#include "records/group_two_rows.h"
#include "records/marketplace/marketplace_inputs.h"
#include "records/marketplace/marketplace_records.h"

namespace tovik::records {
namespace {

// Checks marketplace records against literal JSON, mostly through tables in which a row gives a
// text and either "reads" or the exact failure message. Value rows go through json::parse and
// read_from_value, so their messages carry no position, while the cursor's text rows go through
// read_from_text and end in a line and column. Single fields are then checked on records from
// value_of, where absent, null and false or zero must stay apart or fall together. The messages
// are compared in full, so reordering, renaming or adding a field changes the expected strings
// here too.
TEST(GroupTwoMarketplace, GenericCases) {
    expect_generic_cases<Account>(
        R"({"id":"acct-1","displayName":"Ann","creatorPolicyAccepted":true,"creatorPolicyDigest":"d",)"
        R"("sandboxSellerConfigured":false,"moderator":false})");
    expect_generic_cases<TokenResponse>(
        R"({"access_token":"a","token_type":"Bearer","expires_in":3600,"refresh_token":"r"})");
    expect_generic_cases<SandboxPrice>(R"({"amount":500,"currency":"usd","mode":"test"})");
    expect_generic_cases<ReleaseScope>(R"({"websites":["https://b.example","https://a.example"],"capabilities":[]})");
    expect_generic_cases<RequestHistoryCursor>(R"({"scope":"s","pending":0,"at":-5,"key":"k"})");
    expect_generic_cases<SubmissionInput>(
        R"({"accountId":"a","localPackageId":"p","localVersion":3,"localDigest":"d","license":"MIT",)"
        R"("priceMinor":500,"remotePackageId":"r","expectedRemoteVersion":2})");
    expect_generic_cases<ReportInput>(
        R"({"accountId":"a","requestId":"q","releaseId":"r","digest":"d","reason":"spam"})");
    expect_generic_cases<Decision>(
        R"({"price":{"amount":500,"currency":"usd","mode":"test"},"accountId":"a","kind":"release",)"
        R"("targetId":"t","expectedStatus":"pending","digest":"d","reviewedDigest":"rd","decision":"approve",)"
        R"("reason":"ok","contentReviewed":true,"rightsReviewed":true,"tested":true})");
}

TEST(GroupTwoMarketplace, AccountKeepsThreeSellerStates) {
    // Holds the members without braces so that rows can add keys after them. "moderator":false has
    // to stay last: the "moderator text" row cuts the final 5 characters, the word false, and puts
    // "no" in their place.
    const std::string required = R"("id":"a","displayName":"Ann","creatorPolicyAccepted":true,"moderator":false)";
    // The length in an array failure is the position of the first required element that is
    // missing, not the number supplied. With ["a","Ann",true] the two optional slots 3 and 4 count
    // as absent and moderator at position 5 is missing, which gives "invalid length 5". Two
    // elements stop earlier, at creatorPolicyAccepted in position 2. Unlike the price and scope
    // records, an unknown key is skipped here.
    expect_value_rows<Account>({
        {"extra key skipped", "{" + required + R"(,"plan":{"tier":[1]}})", reads},
        {"no moderator", R"({"id":"a","displayName":"Ann","creatorPolicyAccepted":true})", "missing field `moderator`"},
        {"moderator text", "{" + required.substr(0, required.size() - 5) + R"("no"})",
         "invalid type: string \"no\", expected a boolean"},
        {"three elements", R"(["a","Ann",true])", "invalid length 5, expected struct Account with 6 elements"},
        {"five elements", R"(["a","Ann",true,null,null])", "invalid length 5, expected struct Account with 6 elements"},
        {"two elements", R"(["a","Ann"])", "invalid length 2, expected struct Account with 6 elements"},
        {"six with nulls", R"(["a","Ann",true,null,null,true])", reads},
    });
    auto unreported = value_of<Account>("{" + required + "}");
    EXPECT_FALSE(unreported.creator_policy_digest.has_value());
    EXPECT_FALSE(unreported.sandbox_seller_configured.has_value());
    // An explicit null lands in the same unreported state as a missing key. Only a written false
    // gives an engaged optional, so callers must test has_value() before reading the flag.
    EXPECT_FALSE(value_of<Account>("{" + required + R"(,"sandboxSellerConfigured":null})")
                     .sandbox_seller_configured.has_value());
    EXPECT_EQ(value_of<Account>("{" + required + R"(,"sandboxSellerConfigured":false})").sandbox_seller_configured,
              std::optional<bool>(false));
}

TEST(GroupTwoMarketplace, TokenResponse) {
    // The refresh token may be missing or null in an object, yet the array form still needs its
    // slot: three elements fail with length 3, and a null in fourth place reads. This differs from
    // Account, whose optional slots may be left off. Unknown keys such as scope are skipped, and
    // the lifetime must be a non-negative whole number.
    expect_value_rows<TokenResponse>({
        {"no refresh token", R"({"access_token":"a","token_type":"bearer","expires_in":60})", reads},
        {"null refresh token", R"({"access_token":"a","token_type":"bearer","expires_in":60,"refresh_token":null})",
         reads},
        {"scope skipped", R"({"access_token":"a","token_type":"bearer","expires_in":60,"scope":"read write"})", reads},
        {"fractional lifetime", R"({"access_token":"a","token_type":"bearer","expires_in":60.5})",
         "invalid type: floating point `60.5`, expected u64"},
        {"negative lifetime", R"({"access_token":"a","token_type":"bearer","expires_in":-1})",
         "invalid value: integer `-1`, expected u64"},
        {"no lifetime", R"({"access_token":"a","token_type":"bearer"})", "missing field `expires_in`"},
        {"three elements", R"(["a","bearer",60])", "invalid length 3, expected struct TokenResponse with 4 elements"},
        {"four with null", R"(["a","bearer",60,null])", reads},
    });
}

TEST(GroupTwoMarketplace, PriceAndScope) {
    // The amount is an unsigned 32-bit number, so 4294967295 reads and 4294967296 is refused
    // instead of wrapping to 0. A negative or too large integer is an "invalid value", whereas a
    // fraction is an "invalid type". Unknown keys are an error for this record, and the message
    // lists the accepted names in field order.
    expect_value_rows<SandboxPrice>({
        {"extra key", R"({"amount":500,"currency":"usd","mode":"test","label":"x"})",
         "unknown field `label`, expected one of `amount`, `currency`, `mode`"},
        {"negative", R"({"amount":-1,"currency":"usd","mode":"test"})", "invalid value: integer `-1`, expected u32"},
        {"too large", R"({"amount":4294967296,"currency":"usd","mode":"test"})",
         "invalid value: integer `4294967296`, expected u32"},
        {"largest", R"({"amount":4294967295,"currency":"usd","mode":"test"})", reads},
        {"fraction", R"({"amount":5.5,"currency":"usd","mode":"test"})",
         "invalid type: floating point `5.5`, expected u32"},
        {"null currency", R"({"amount":0,"currency":null,"mode":"test"})", "invalid type: null, expected a string"},
        {"no mode", R"({"amount":500,"currency":"usd"})", "missing field `mode`"},
        {"array", R"([500,"usd","test"])", reads},
        {"short array", R"([500,"usd"])", "invalid length 2, expected struct SandboxPrice with 3 elements"},
    });
    // Both lists are required but may be empty. A lone string is not promoted to a one-element
    // list. With just two fields the unknown-key message joins them with "or" instead of "expected
    // one of".
    expect_value_rows<ReleaseScope>({
        {"empty lists", R"({"websites":[],"capabilities":[]})", reads},
        {"no capabilities", R"({"websites":[]})", "missing field `capabilities`"},
        {"single string", R"({"websites":"https://a.example","capabilities":[]})",
         "invalid type: string \"https://a.example\", expected a sequence"},
        {"extra key", R"({"websites":[],"capabilities":[],"origins":[]})",
         "unknown field `origins`, expected `websites` or `capabilities`"},
        {"non-string element", R"({"websites":[1],"capabilities":[]})", "invalid type: integer `1`, expected a string"},
    });
    // Websites keep their order and their repeats, since the field is a vector. The prepared
    // authority's origins behave differently: they are held in a set, which sorts them and drops
    // repeats.
    auto scope = value_of<ReleaseScope>(R"({"websites":["b","a","b"],"capabilities":[]})");
    EXPECT_EQ(scope.websites, (std::vector<std::string>{"b", "a", "b"}));
}

TEST(GroupTwoMarketplace, RequestHistoryCursorTextIsFixed) {
    // The written form has no spaces and a fixed key order: scope, pending, at, key. The size
    // check pins the same text at 45 bytes.
    const std::string text = write_text(RequestHistoryCursor{"abc", 1, 5, "0f"});
    EXPECT_EQ(text, R"({"scope":"abc","pending":1,"at":5,"key":"0f"})");
    EXPECT_EQ(text.size(), 45u);
    EXPECT_EQ(write_text(RequestHistoryCursor{"q\"b\\n\nz\x01", 0, -1700000000000, "k"}),
              R"({"scope":"q\"b\\n\nz\u0001","pending":0,"at":-1700000000000,"key":"k"})");
    // Reading must undo the escaping exactly, so a quote, a backslash and a newline in the scope
    // come back as the same characters.
    auto back = read_from_text<RequestHistoryCursor>(write_text(RequestHistoryCursor{"q\"b\\\n", 0, -7, "k"}));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->scope, "q\"b\\\n");
    EXPECT_EQ(back->at, -7);
    // For an unknown key the column is that of the key's closing quote: "x" occupies columns 43 to
    // 45. A short array is reported at its closing bracket, column 9 of ["s",1,5]. The message
    // calls the record "struct Cursor", not by its C++ name.
    expect_text_rows<RequestHistoryCursor>({
        {"extra key", R"({"scope":"s","pending":1,"at":5,"key":"k","x":1})",
         "unknown field `x`, expected one of `scope`, `pending`, `at`, `key` at line 1 column 45"},
        {"array", R"(["s",1,5,"k"])", reads},
        {"three values", R"(["s",1,5])", "invalid length 3, expected struct Cursor with 4 elements at line 1 column 9"},
    });
}

TEST(GroupTwoMarketplace, SubmissionInput) {
    // Just the required keys, again without braces. priceMinor and remotePackageId are left out,
    // so the rows and checks below can add them.
    const std::string six =
        R"("accountId":"a","localPackageId":"p","localVersion":1,"localDigest":"d","license":"MIT",)"
        R"("expectedRemoteVersion":0)";
    // The "version as text" row repeats localVersion. These rows read an already parsed value,
    // where the later entry has replaced the earlier one, so the text "1" is what fails and no
    // duplicate is reported. In the array form priceMinor may be left off but remotePackageId may
    // not: five elements skip position 5 and fail at 6, the same length that six elements give.
    // Seven fail at position 7, the required expectedRemoteVersion.
    expect_value_rows<SubmissionInput>({
        {"six required keys", "{" + six + "}", reads},
        {"null expected version", R"({"accountId":"a","localPackageId":"p","localVersion":1,"localDigest":"d",)"
                                  R"("license":"MIT","expectedRemoteVersion":null})",
         "invalid type: null, expected u32"},
        {"no expected version", R"({"accountId":"a","localPackageId":"p","localVersion":1,"localDigest":"d",)"
                                R"("license":"MIT"})",
         "missing field `expectedRemoteVersion`"},
        {"version as text", "{" + six + R"(,"localVersion":"1"})", "invalid type: string \"1\", expected u32"},
        {"version too large", R"({"accountId":"a","localPackageId":"p","localVersion":4294967296,"localDigest":"d",)"
                              R"("license":"MIT","expectedRemoteVersion":0})",
         "invalid value: integer `4294967296`, expected u32"},
        {"extra key", "{" + six + R"(,"price":1})",
         "unknown field `price`, expected one of `accountId`, `localPackageId`, `localVersion`, `localDigest`, "
         "`license`, `priceMinor`, `remotePackageId`, `expectedRemoteVersion`"},
        {"five elements", R"(["a","p",1,"d","MIT"])", "invalid length 6, expected struct SubmissionInput with 8 elements"},
        {"six elements", R"(["a","p",1,"d","MIT",null])",
         "invalid length 6, expected struct SubmissionInput with 8 elements"},
        {"seven elements", R"(["a","p",1,"d","MIT",null,null])",
         "invalid length 7, expected struct SubmissionInput with 8 elements"},
        {"eight elements", R"(["a","p",1,"d","MIT",null,null,0])", reads},
    });
    auto free_release = value_of<SubmissionInput>("{" + six + "}");
    EXPECT_FALSE(free_release.price_minor.has_value());
    EXPECT_FALSE(free_release.remote_package_id.has_value());
    // Null and absent both mean no price, while 0 in the next check is a price that was given and
    // has to survive as an engaged optional.
    EXPECT_FALSE(value_of<SubmissionInput>("{" + six + R"(,"priceMinor":null})").price_minor.has_value());
    EXPECT_EQ(value_of<SubmissionInput>("{" + six + R"(,"priceMinor":0})").price_minor, std::optional<uint32_t>(0));
}

TEST(GroupTwoMarketplace, ReportInput) {
    // The reader checks shape, not content, so empty texts read. A surplus element has its own
    // message, "expected fewer elements in array", which names the actual count of 6 and not the
    // struct.
    expect_value_rows<ReportInput>({
        {"empty texts", R"({"accountId":"","requestId":"","releaseId":"","digest":"","reason":""})", reads},
        {"no reason", R"({"accountId":"a","requestId":"q","releaseId":"r","digest":"d"})", "missing field `reason`"},
        {"null reason", R"({"accountId":"a","requestId":"q","releaseId":"r","digest":"d","reason":null})",
         "invalid type: null, expected a string"},
        {"confirmed belongs to the command",
         R"({"accountId":"a","requestId":"q","releaseId":"r","digest":"d","reason":"x","confirmed":true})",
         "unknown field `confirmed`, expected one of `accountId`, `requestId`, `releaseId`, `digest`, `reason`"},
        {"four elements", R"(["a","q","r","d"])", "invalid length 4, expected struct ReportInput with 5 elements"},
        {"six elements", R"(["a","q","r","d","x","y"])", "invalid length 6, expected fewer elements in array"},
    });
}

TEST(GroupTwoMarketplace, Decision) {
    // A report decision without price, digest or the three review flags, which are the keys a
    // decision may omit.
    const std::string report =
        R"("accountId":"a","kind":"report","targetId":"t","expectedStatus":"open","reviewedDigest":"rd",)"
        R"("decision":"dismissed","reason":"r")";
    // The "combination not judged" row replaces kind with "release" and leaves the open status and
    // the dismissed decision in place; it reads, so the reader does not check that fields agree.
    // Null is accepted for price but not for tested, which may only be left out. In arrays the
    // three trailing flags may be dropped, so nine elements read and eight fail at reason in
    // position 8. An empty array fails at length 1 because the leading price counts as absent.
    expect_value_rows<Decision>({
        {"report decision", "{" + report + "}", reads},
        {"null price", "{" + report + R"(,"price":null})", reads},
        {"price without currency", "{" + report + R"(,"price":{"amount":1,"mode":"test"}})", "missing field `currency`"},
        {"null tested", "{" + report + R"(,"tested":null})", "invalid type: null, expected a boolean"},
        {"extra key", "{" + report + R"(,"confirmed":true})",
         "unknown field `confirmed`, expected one of `price`, `accountId`, `kind`, `targetId`, `expectedStatus`, "
         "`digest`, `reviewedDigest`, `decision`, `reason`, `contentReviewed`, `rightsReviewed`, `tested`"},
        {"combination not judged", "{" + report + R"(,"kind":"release"})", reads},
        {"nine elements", R"([null,"a","release","t","pending",null,"rd","approve","r"])", reads},
        {"eight elements", R"([null,"a","release","t","pending",null,"rd","approve"])",
         "invalid length 8, expected struct Decision with 12 elements"},
        {"empty array", "[]", "invalid length 1, expected struct Decision with 12 elements"},
        {"one element", "[null]", "invalid length 1, expected struct Decision with 12 elements"},
    });
    auto decision = value_of<Decision>("{" + report + "}");
    EXPECT_FALSE(decision.price.has_value());
    EXPECT_FALSE(decision.digest.has_value());
    // A missing review flag becomes false, so a decision never counts as reviewed or tested unless
    // its text says so.
    EXPECT_FALSE(decision.content_reviewed || decision.rights_reviewed || decision.tested);
}

}  // namespace
}  // namespace tovik::records
