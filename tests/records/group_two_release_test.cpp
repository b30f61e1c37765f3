// Signed release records (manifest, download envelope, pack members, pack documents,
// bundle policies, trust keys) and the frozen run authority, read from their texts and
// written in the fixed forms that signatures and digests are taken over.
#include <gtest/gtest.h>

#include "records/group_two_rows.h"
#include "records/marketplace/release_records.h"
#include "records/marketplace/run_authority_records.h"

namespace tovik::records {
namespace {

// Builds JSON texts for release and authority records from shared fragments, reads them, and
// compares written output character by character. Small helpers splice optional members into a
// valid base text, so a case differs from that base in one place. Most failure tables read
// directly from text and pin the message together with its column, so changing a fragment's length
// can move an expected column. The authority tests also cover what writing normalises: origins
// come out sorted without repeats, and absent members are either omitted or written as null,
// depending on the field.
const std::string scope = R"({"websites":["https://a.example"],"capabilities":["website.read"]})";
// Built from scope when the program starts, so it must stay below it: strings at namespace scope
// in one source file are initialised in the order they are defined.
const std::string member_policy =
    R"({"id":"child","digest":"dd","scope":)" + scope + R"(,"policyVersion":"tovik-package-v1"})";

// A manifest with every key, each optional one present.
std::string full_manifest() {
    // The scope fragment occurs three times here: as the release's own scope, as the bundle's
    // direct scope and inside the member policy.
    return R"({"format":"tovik-release-v1","distribution":"stripe_test",)"
           R"("price":{"amount":500,"currency":"usd","mode":"test"},"minimumAppVersion":"0.1.0",)"
           R"("releaseId":"r-1","packageId":"p-1","version":3,"digest":"d","licenseDigest":"ld","scope":)" +
           scope + R"(,"bundle":{"direct":)" + scope + R"(,"members":[)" + member_policy +
           R"(]},"pack":[{"manifest":"bQ==","signature":"cw=="}],"creatorId":"c-1",)"
           R"("policyVersion":"tovik-package-bundle-v1","createdAt":"2026-01-01T00:00:00Z","keyId":"k1"})";
}

// The required keys of a free task release, with `extra` spliced in after `distribution`.
std::string free_manifest(const std::string& extra = "") {
    // The caller's text must end with a comma, because "minimumAppVersion" follows it directly;
    // for example "price":null, is a valid argument. The default empty text leaves the manifest
    // with its thirteen required keys.
    return R"({"format":"tovik-release-v1","distribution":"free",)" + extra +
           R"("minimumAppVersion":"0.1.0","releaseId":"r-1","packageId":"p-1","version":1,"digest":"d",)"
           R"("licenseDigest":"ld","scope":{"websites":[],"capabilities":[]},"creatorId":"c-1",)"
           R"("policyVersion":"tovik-package-v1","createdAt":"c","keyId":"k1"})";
}

// The origins are out of order and name one address twice on purpose for the frozen text test,
// which expects two sorted entries after writing.
const std::string local_review =
    R"({"id":"rev-1","workerId":"w-1","releaseDigest":"rd","planVersionId":"pv-1","definitionDigest":"dd",)"
    R"("additionalOrigins":["https://b.example","https://a.example","https://b.example"],"reviewedAt":1700000000001})";
const std::string grant =
    R"({"member":"child","capabilities":["website.read"],"callOrigins":["https://a.example"],"actionTypes":["click"]})";

// Here the added members go last, so the caller's text must start with a comma, the opposite of
// free_manifest. The three origins are unsorted and hold one repeat, so reading leaves two.
// signedJson is a string that itself contains JSON, which is why its quotes carry backslashes.
std::string prepared_authority(const std::string& optional_members) {
    return R"({"workerId":"w-1","packageId":"p-1","packageVersion":2,"releaseId":"r-1","keyId":"k1",)"
           R"("payloadDigest":"pd","reviewDigest":"vd","licenseDigest":"ld",)"
           R"("origins":["https://z.example","https://a.example","https://a.example"],"installedAt":-5,)"
           R"("signedJson":"{\"manifest\":\"m\"}")" +
           optional_members + "}";
}

TEST(GroupTwoRelease, GenericCases) {
    expect_generic_cases<ReleaseManifest>(full_manifest());
    expect_generic_cases<SignedDownload>(R"({"manifest":"bQ==","signature":"cw==","payload":"{}","license":"L"})");
    expect_generic_cases<SignedMember>(R"({"manifest":"bQ==","signature":"cw=="})");
    expect_generic_cases<PortablePackMember>(R"({"version":1,"sha256":"ab","packageJson":"{}"})");
    expect_generic_cases<PortablePack>(
        R"({"format":"tovik-task-pack-v1","version":1,"name":"N","summary":"S","category":"other",)"
        R"("members":[{"version":1,"sha256":"ab","packageJson":"{}"}]})");
    expect_generic_cases<BundlePolicy>(R"({"direct":)" + scope + R"(,"members":[)" + member_policy + "]}");
    expect_generic_cases<MemberPolicy>(member_policy);
    expect_generic_cases<TrustKey>(R"({"id":"k1","publicKey":"AAAA","revoked":false})");
    expect_generic_cases<TrustConfiguration>(R"({"schemaVersion":1,"keys":[{"id":"k1","publicKey":"A","revoked":true}]})");
    expect_generic_cases<LocalReview>(local_review);
    expect_generic_cases<Grant>(grant);
    // This text fills both optional members, while the frozen authority below embeds the bare form
    // without them.
    expect_generic_cases<PreparedAuthority>(
        prepared_authority(R"(,"localReview":)" + local_review + R"(,"bundleGrant":)" + grant));
    expect_generic_cases<FrozenAuthority>(R"({"schemaVersion":1,"runId":"run-1","planVersionId":"pv-1",)"
                                          R"("planDigest":"pd","capturedAt":5,"release":)" +
                                          prepared_authority("") + "}");
    expect_generic_cases<InheritedBrowserAuthority>(R"({"authorityId":"a","origins":["https://a.example"]})");
}

TEST(GroupTwoRelease, ManifestReading) {
    auto free = read_release_manifest(free_manifest());
    ASSERT_TRUE(free.has_value()) << free.error();
    // Each optional member is given as null in turn. Comparing written texts shows that null and
    // absent end up as the same record, because the writer leaves out whatever is not set.
    for (const char* nulls : {R"("price":null,)", R"("bundle":null,)", R"("pack":null,)"}) {
        SCOPED_TRACE(nulls);
        auto with_null = read_release_manifest(free_manifest(nulls));
        ASSERT_TRUE(with_null.has_value()) << with_null.error();
        EXPECT_EQ(write_text(*with_null), write_text(*free));
    }
    auto empty_pack = read_release_manifest(free_manifest(R"("pack":[],)"));
    ASSERT_TRUE(empty_pack.has_value()) << empty_pack.error();
    // An empty list is not the same as no pack: the optional is engaged and holds zero members.
    ASSERT_TRUE(empty_pack->pack.has_value());
    EXPECT_TRUE(empty_pack->pack->empty());

    const std::string without_distribution_and_key =
        R"({"format":"f","minimumAppVersion":"0.1.0","releaseId":"r","packageId":"p","version":1,"digest":"d",)"
        R"("licenseDigest":"l","scope":{"websites":[],"capabilities":[]},"creatorId":"c","policyVersion":"v",)"
        R"("createdAt":"c"})";
    // A key counts as seen even when its value is null, so the second price is a duplicate,
    // reported at its closing quote in column 71. Key names are matched with exact case. When
    // several keys are missing, the first in field order is named, so distribution wins over
    // keyId, and the column is that of the closing brace. After a complete manifest a space may
    // follow, but the next brace, at column 287, is refused.
    expect_text_rows<ReleaseManifest>({
        {"repeated null price", free_manifest(R"("price":null,"price":null,)"),
         "duplicate field `price` at line 1 column 71"},
        {"key in another case", free_manifest(R"("minimumappVersion":"0.1.0",)"),
         "unknown field `minimumappVersion`, expected one of `format`, `distribution`, `price`, `minimumAppVersion`, "
         "`releaseId`, `packageId`, `version`, `digest`, `licenseDigest`, `scope`, `bundle`, `pack`, `creatorId`, "
         "`policyVersion`, `createdAt`, `keyId` at line 1 column 70"},
        {"first missing in field order", without_distribution_and_key,
         "missing field `distribution` at line 1 column 213"},
        {"second document", free_manifest() + " {}", "trailing characters at line 1 column 287"},
        {"not a record", R"("manifest")", "invalid type: string \"manifest\", expected struct ReleaseManifest at line 1 column 10"},
    });
    // Of these spellings only "0" reads. 1.0 and 1e3 are whole numbers in value, but their
    // spelling makes them floating point, and 4294967296 is one past the largest 32-bit value.
    for (const char* version : {"0", "-1", "1.5", "1.0", "1e3", "4294967296"}) {
        SCOPED_TRACE(version);
        std::string text = free_manifest();
        // The 11 characters replaced are exactly "version":1 with its quotes. The search cannot
        // hit policyVersion, because the match starts with a quote and a small v.
        text.replace(text.find(R"("version":1)"), 11, std::string(R"("version":)") + version);
        EXPECT_EQ(read_release_manifest(text).has_value(), std::string(version) == "0");
    }

    // The array form takes exactly the sixteen values.
    const std::string values =
        R"("tovik-release-v1","free",null,"0.1.0","r-1","p-1",1,"d","ld",{"websites":[],"capabilities":[]},)"
        R"(null,null,"c-1","tovik-package-v1","c")";
    // The fragment holds fifteen values and this call adds the sixteenth. Its three nulls stand in
    // the places of price, bundle and pack, so the record must write the same text as the object
    // form.
    auto array = read_release_manifest("[" + values + R"(,"k1"])");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(write_text(*array), write_text(*free));
    // Fifteen values fail because keyId is required, and the seventeen in the next check fail
    // because nothing may follow the last field.
    EXPECT_FALSE(read_release_manifest("[" + values + "]").has_value());
    EXPECT_FALSE(read_release_manifest("[" + values + R"(,"k1","x"])").has_value());
}

TEST(GroupTwoRelease, WrittenFormsAreFixed) {
    // The manifest writer leaves absent optional members out.
    EXPECT_EQ(write_text(read_release_manifest(free_manifest()).value()),
              R"({"format":"tovik-release-v1","distribution":"free","minimumAppVersion":"0.1.0","releaseId":"r-1",)"
              R"("packageId":"p-1","version":1,"digest":"d","licenseDigest":"ld",)"
              R"("scope":{"websites":[],"capabilities":[]},"creatorId":"c-1","policyVersion":"tovik-package-v1",)"
              R"("createdAt":"c","keyId":"k1"})");
    EXPECT_EQ(write_text(SignedDownload{"bQ==", "cw==", "{\"a\":\"\xC3\xA9/\"}", "line 1\nline 2\t\"x\""}),
              R"({"manifest":"bQ==","signature":"cw==","payload":"{\"a\":\"é/\"}","license":"line 1\nline 2\t\"x\""})");
    EXPECT_EQ(write_text(PortablePackMember{7, "ab", "{}"}), R"({"version":7,"sha256":"ab","packageJson":"{}"})");
}

TEST(GroupTwoRelease, DownloadAndPackRecords) {
    // An object in place of a string is reported one column before its opening brace: the brace is
    // at column 43 and the message says 42. A wrong scalar is instead reported at its last
    // character. The license is not checked for content, so two spaces read.
    expect_text_rows<SignedDownload>({
        {"fifth key", R"({"manifest":"m","signature":"s","payload":"p","license":"l","packageId":"x"})",
         "unknown field `packageId`, expected one of `manifest`, `signature`, `payload`, `license` at line 1 column 71"},
        {"payload as object", R"({"manifest":"m","signature":"s","payload":{},"license":"l"})",
         "invalid type: map, expected a string at line 1 column 42"},
        {"blank license reads", R"({"manifest":"m","signature":"s","payload":"p","license":"  "})", reads},
        {"array", R"(["m","s","p","l"])", reads},
    });
    expect_text_rows<SignedMember>({
        {"third key", R"({"manifest":"m","signature":"s","payload":"p"})",
         "unknown field `payload`, expected `manifest` or `signature` at line 1 column 41"},
    });
    // The shared end of the pack texts. The faulty part of most rows comes before it, so their
    // columns do not depend on what it contains.
    const std::string pack_tail = R"("name":"N","summary":"S","category":"other","members":[]})";
    // Read from text, a seventh value is "trailing characters" at its own column, 23, not the
    // length message that the value reader gives for surplus elements. The stray comma row reports
    // the same column for another reason: there the array is already closed at column 22 and the
    // comma follows the whole document. Version 0 and an empty member list read, so limits on them
    // are not enforced at this step.
    expect_text_rows<PortablePack>({
        {"empty members", R"({"format":"f","version":0,)" + pack_tail, reads},
        {"identity beside the fields", R"({"format":"f","version":1,"packageId":"p",)" + pack_tail,
         "unknown field `packageId`, expected one of `format`, `version`, `name`, `summary`, `category`, `members` "
         "at line 1 column 37"},
        {"key in another case", R"({"Format":"f","version":1,)" + pack_tail,
         "unknown field `Format`, expected one of `format`, `version`, `name`, `summary`, `category`, `members` "
         "at line 1 column 9"},
        {"negative version", R"({"format":"f","version":-1,)" + pack_tail,
         "invalid value: integer `-1`, expected u32 at line 1 column 26"},
        {"version too large", R"({"format":"f","version":4294967296,)" + pack_tail,
         "invalid value: integer `4294967296`, expected u32 at line 1 column 34"},
        {"fractional version", R"({"format":"f","version":1.5,)" + pack_tail,
         "invalid type: floating point `1.5`, expected u32 at line 1 column 27"},
        {"null members", R"({"format":"f","version":1,"name":"N","summary":"S","category":"c","members":null})",
         "invalid type: null, expected a sequence at line 1 column 80"},
        {"name and members missing", R"({"format":"f","version":1,"summary":"S","category":"c"})",
         "missing field `name` at line 1 column 55"},
        {"six values", R"(["f",1,"N","S","c",[]])", reads},
        {"five values", R"(["f",1,"N","S","c"])", "invalid length 5, expected struct PortablePack with 6 elements at line 1 column 19"},
        {"seven values", R"(["f",1,"N","S","c",[],1])", "trailing characters at line 1 column 23"},
        {"stray comma after", R"(["f",1,"N","S","c",[]],)", "trailing characters at line 1 column 23"},
    });
    expect_text_rows<BundlePolicy>({
        {"no direct", R"({"members":[]})", "missing field `direct` at line 1 column 14"},
    });
    // The repeated id is refused although both values are equal. Text reading notices the second
    // key itself, whereas a parsed value would already have merged the two.
    expect_text_rows<MemberPolicy>({
        {"numeric policy version", R"({"id":"i","digest":"d","scope":)" + scope + R"(,"policyVersion":1})",
         "invalid type: integer `1`, expected a string at line 1 column 115"},
        {"same key twice", R"({"id":"i","id":"i","digest":"d","scope":)" + scope + R"(,"policyVersion":"v"})",
         "duplicate field `id` at line 1 column 14"},
    });
}

TEST(GroupTwoRelease, TrustConfiguration) {
    // Line breaks, indentation and a final newline are accepted around the tokens, and an empty
    // key list reads as a configuration with no keys.
    auto built_in = read_from_text<TrustConfiguration>("{\n  \"schemaVersion\": 1,\n  \"keys\": []\n}\n");
    ASSERT_TRUE(built_in.has_value()) << built_in.error();
    EXPECT_EQ(built_in->schema_version, 1u);
    EXPECT_TRUE(built_in->keys.empty());
    // Failures inside a key entry name that entry's fields and point into it: the missing revoked
    // is reported at the inner closing brace, column 53, not at the end of the document. The array
    // form works at both levels at once.
    expect_text_rows<TrustConfiguration>({
        {"schema version as text", R"({"schemaVersion":"1","keys":[]})",
         "invalid type: string \"1\", expected u32 at line 1 column 20"},
        {"fourth key", R"({"schemaVersion":1,"keys":[{"id":"k","publicKey":"p","revoked":false,"note":1}]})",
         "unknown field `note`, expected one of `id`, `publicKey`, `revoked` at line 1 column 75"},
        {"no revoked", R"({"schemaVersion":1,"keys":[{"id":"k","publicKey":"p"}]})",
         "missing field `revoked` at line 1 column 53"},
        {"arrays", R"([1,[["k","p",true]]])", reads},
        {"short key array", R"([1,[["k","p"]]])", "invalid length 2, expected struct TrustKey with 3 elements at line 1 column 13"},
    });
}

TEST(GroupTwoRelease, FrozenAuthorityTextIsFixed) {
    // The plan version is deliberately not set, so the expected text can show how the writer
    // treats its absence.
    FrozenAuthority authority;
    authority.schema_version = 2;
    authority.run_id = "run-1";
    authority.plan_digest = "pd";
    authority.captured_at = 1700000000000;
    // Reading the release from text, not filling it by hand, puts the unsorted origins and
    // capabilities through the reader before they are written. The grant has no member key here.
    authority.release = read_from_text<PreparedAuthority>(prepared_authority(
                                                              R"(,"localReview":)" + local_review +
                                                              R"(,"bundleGrant":{"capabilities":["b","a"],)"
                                                              R"("callOrigins":[],"actionTypes":["type"]})"))
                            .value();
    // Two rules for absent values meet in this text: planVersionId and the grant's member are
    // written as null, while a missing localReview or bundleGrant would be left out. Sets appear
    // sorted and without repeats, so capabilities "b","a" become "a","b" and the three review
    // origins become two.
    const std::string expected =
        R"({"schemaVersion":2,"runId":"run-1","planVersionId":null,"planDigest":"pd","capturedAt":1700000000000,)"
        R"("release":{"workerId":"w-1","packageId":"p-1","packageVersion":2,"releaseId":"r-1","keyId":"k1",)"
        R"("payloadDigest":"pd","reviewDigest":"vd","licenseDigest":"ld",)"
        R"("origins":["https://a.example","https://z.example"],"installedAt":-5,)"
        R"("signedJson":"{\"manifest\":\"m\"}",)"
        R"("localReview":{"id":"rev-1","workerId":"w-1","releaseDigest":"rd","planVersionId":"pv-1",)"
        R"("definitionDigest":"dd","additionalOrigins":["https://a.example","https://b.example"],)"
        R"("reviewedAt":1700000000001},)"
        R"("bundleGrant":{"member":null,"capabilities":["a","b"],"callOrigins":[],"actionTypes":["type"]}}})";
    EXPECT_EQ(write_frozen_authority_json(authority), expected);
    auto back = read_frozen_authority(expected);
    ASSERT_TRUE(back.has_value()) << back.error();
    // Writing what was just read must give the same bytes, so storing and reloading an authority
    // does not change the text its digest is taken over.
    EXPECT_EQ(write_frozen_authority_json(*back), expected);
    // The prepared authority written alone must occur unchanged inside the frozen text. If the two
    // writers differed in key order or spacing, this search would find nothing.
    EXPECT_NE(expected.find(write_prepared_authority(authority.release)), std::string::npos);

    // Without a review and a grant both members are left out, null or absent alike.
    const std::string bare = write_prepared_authority(read_from_text<PreparedAuthority>(prepared_authority("")).value());
    EXPECT_EQ(bare.find("localReview"), std::string::npos);
    EXPECT_EQ(bare.find("bundleGrant"), std::string::npos);
    auto with_nulls = read_from_text<PreparedAuthority>(prepared_authority(R"(,"localReview":null,"bundleGrant":null)"));
    ASSERT_TRUE(with_nulls.has_value()) << with_nulls.error();
    EXPECT_EQ(write_prepared_authority(*with_nulls), bare);
}

TEST(GroupTwoRelease, AuthorityReading) {
    // Ends right after a comma, so a row can insert one more member before the tail. The head is
    // 74 characters long, which puts an inserted "note" at columns 75 to 80 and a second "runId"
    // at 75 to 81.
    const std::string frozen_head = R"({"schemaVersion":1,"runId":"run-1","planVersionId":null,"planDigest":"pd",)";
    const std::string frozen_tail = R"("capturedAt":5,"release":)" + prepared_authority("") + "}";
    expect_text_rows<FrozenAuthority>({
        {"plain", frozen_head + frozen_tail, reads},
        {"extra member", frozen_head + R"("note":"x",)" + frozen_tail,
         "unknown field `note`, expected one of `schemaVersion`, `runId`, `planVersionId`, `planDigest`, "
         "`capturedAt`, `release` at line 1 column 80"},
        {"run id twice", frozen_head + R"("runId":"run-2",)" + frozen_tail, "duplicate field `runId` at line 1 column 81"},
    });
    for (const char* version : {"-1", "4294967296", "1.0"}) {
        SCOPED_TRACE(version);
        std::string text = prepared_authority("");
        // The 18 characters replaced are "packageVersion":2 with its quotes. If that fragment
        // changes in prepared_authority, the search finds nothing and replace throws
        // std::out_of_range.
        text.replace(text.find(R"("packageVersion":2)"), 18, std::string(R"("packageVersion":)") + version);
        EXPECT_FALSE(read_from_text<PreparedAuthority>(text).has_value());
    }
    auto prepared = read_from_text<PreparedAuthority>(prepared_authority(""));
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    // A negative installation time is kept as it is; the reader sets no lower limit of zero.
    EXPECT_EQ(prepared->installed_at, -5);
    EXPECT_EQ(prepared->origins, (std::set<std::string>{"https://a.example", "https://z.example"}));

    auto no_member = read_from_text<Grant>(R"({"capabilities":[],"callOrigins":[],"actionTypes":[]})");
    ASSERT_TRUE(no_member.has_value()) << no_member.error();
    // A grant without a member reads, and the writer then spells the absence out as null, so the
    // written text is longer than the one read.
    EXPECT_EQ(write_text(*no_member), R"({"member":null,"capabilities":[],"callOrigins":[],"actionTypes":[]})");

    // The result has two layers: the outer one says whether reading succeeded, the inner one
    // whether there is an authority. JSON null is a success with an empty inner value, so callers
    // must check both before using it.
    EXPECT_FALSE(read_inherited_authority(nlohmann::json(nullptr)).value().has_value());
    auto inherited = read_inherited_authority(json::parse(R"({"authorityId":"a","origins":["b","a","b"]})").value());
    ASSERT_TRUE(inherited.has_value()) << inherited.error();
    ASSERT_TRUE(inherited->has_value());
    EXPECT_EQ((*inherited)->origins, (std::set<std::string>{"a", "b"}));
    // This reader takes a parsed value, so the failure has no line and column. The extra key is
    // refused even though both required members are present and the origin list is empty.
    EXPECT_EQ(outcome(read_inherited_authority(json::parse(R"({"authorityId":"a","origins":[],"x":1})").value())),
              "unknown field `x`, expected `authorityId` or `origins`");
}

}  // namespace
}  // namespace tovik::records
