// Release scopes, bundle member policies, website reviews, request-history cursors and
// the frozen authority of a signed run, whose stored text is hashed.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/marketplace/marketplace_records.h"
#include "records/record_cases.h"
#include "records/marketplace/release_records.h"
#include "records/marketplace/run_authority_records.h"

namespace tovik::records {
namespace {

// The samples list their keys in the same order that the positional array form uses, as the
// seven-value LocalReview array in ReadingFailures shows.
TEST(TaskModelRelease, GenericCases) {
    expect_generic_cases<ReleaseScope>(R"({"websites":["https://a.example"],"capabilities":["browser.open_page"]})");
    expect_generic_cases<MemberPolicy>(
        R"({"id":"child-1","digest":"d","scope":{"websites":[],"capabilities":[]},"policyVersion":"2024-01"})");
    expect_generic_cases<LocalReview>(
        R"({"id":"rv","workerId":"w","releaseDigest":"r","planVersionId":"v","definitionDigest":"d",)"
        R"("additionalOrigins":["https://b.example"],"reviewedAt":5})");
    expect_generic_cases<RequestHistoryCursor>(R"({"scope":"s","pending":2,"at":7,"key":"k"})");
}

TEST(TaskModelRelease, ReadingFailures) {
    struct Case {
        const char* name;
        const char* json;
        const char* expected;
    };
    // Empty lists are accepted, but an absent list is not: both keys must be present. An unknown
    // key is an error too, and the message lists the accepted names, whereas WorkerStep reads past
    // an extra key.
    const Case scope_cases[] = {
        {"empty lists", R"({"websites":[],"capabilities":[]})", "reads"},
        {"without capabilities", R"({"websites":[]})", "missing field `capabilities`"},
        {"extra key", R"({"websites":[],"capabilities":[],"x":1})",
         "unknown field `x`, expected `websites` or `capabilities`"},
    };
    for (const auto& c : scope_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(read_from_value<ReleaseScope>(json::parse(c.json).value())), c.expected);
    }
    // The fault sits in the nested scope, yet the message names the inner field alone, with no
    // path through "scope".
    EXPECT_EQ(outcome(read_from_value<MemberPolicy>(
                  json::parse(R"({"id":"m","digest":"d","scope":{"websites":[]},"policyVersion":"p"})").value())),
              "missing field `capabilities`");
    // A record can also be read from an array by position. Here 1.5 lands in the seventh place,
    // reviewedAt, and is refused rather than cut down to 1.
    EXPECT_EQ(outcome(read_from_value<LocalReview>(
                  json::parse(R"(["rv","w","r","v","d",[],1.5])").value())),
              "invalid type: floating point `1.5`, expected i64");
    // Reading from text adds the position, which reading from a parsed value does not. The array
    // is nine characters long, so column 9 is its closing bracket. The message says "Cursor", not
    // the C++ type name.
    EXPECT_EQ(outcome(read_from_text<RequestHistoryCursor>(R"(["s",0,7])")),
              "invalid length 3, expected struct Cursor with 4 elements at line 1 column 9");
}

// The run authority stores these bytes and their SHA-256 as the authority's identity.
TEST(TaskModelRelease, FrozenAuthorityTextIsPinned) {
    // The plan version is left unset on purpose: the pinned text must show it as null, not drop
    // the key.
    FrozenAuthority authority;
    authority.schema_version = 1;
    authority.run_id = "run-1";
    authority.plan_digest = "plan-digest";
    authority.captured_at = 1700000000000;
    authority.release.worker_id = "w1";
    authority.release.package_id = "hosted:pkg";
    authority.release.package_version = 3;
    authority.release.release_id = "rel";
    authority.release.key_id = "key";
    authority.release.payload_digest = "pd";
    authority.release.review_digest = "rd";
    authority.release.license_digest = "ld";
    // Given with b before a, while the pinned text has a before b. The order in which origins are
    // supplied therefore cannot change the hashed bytes.
    authority.release.origins = {"https://b.example", "https://a.example"};
    authority.release.installed_at = 1690000000000;
    authority.release.signed_json = R"({"signed":true})";
    // Keys stand in a fixed order that is not alphabetical, without spaces. signedJson stays a
    // string with escaped quotes, so the signed text is carried as it was rather than parsed and
    // rewritten as an object.
    const std::string pinned =
        R"({"schemaVersion":1,"runId":"run-1","planVersionId":null,"planDigest":"plan-digest",)"
        R"("capturedAt":1700000000000,"release":{"workerId":"w1","packageId":"hosted:pkg","packageVersion":3,)"
        R"("releaseId":"rel","keyId":"key","payloadDigest":"pd","reviewDigest":"rd","licenseDigest":"ld",)"
        R"("origins":["https://a.example","https://b.example"],"installedAt":1690000000000,)"
        R"("signedJson":"{\"signed\":true}"}})";
    EXPECT_EQ(write_frozen_authority_json(authority), pinned);
    // Reading the text and writing it again must give the same bytes, or an authority loaded from
    // storage would no longer match its hash.
    auto read = read_frozen_authority(pinned);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(write_frozen_authority_json(*read), pinned);
}

}  // namespace
}  // namespace tovik::records
