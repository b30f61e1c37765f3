// The creator's terms, setup, workspace and listing terms through the dispatcher against
// the stand-in, and every creator, moderation and journal command in a build that
// configures no marketplace.

#include <gtest/gtest.h>

#include "marketplace/creator/creator_terms.h"
#include "service_fixture.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

// Its 36 characters sit inside the 16 to 128 that a request id may have, and its hyphens are
// accepted. Adding one letter to it gives a second valid id.
const std::string k_request_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Starts from a state in which a plain setup() succeeds: the account has accepted the terms now
// served and both writes are answered. A test then scripts a route again to change one answer.
class CreatorCommands : public MarketplaceWorkTest {
protected:
    void SetUp() override {
        MarketplaceWorkTest::SetUp();
        // The digest here is the one the account accepted, taken from the same k_terms that the
        // policy answer carries, so the two match until a test serves other terms. The false makes
        // the account an ordinary one without moderator access.
        answer_me(false, support::sha256_hex(k_terms));
        answer_policy(policy_document());
        service.on("GET", "/v1/me/releases", {json_reply(R"({"items":[{"id":"rel-1"}],"nextCursor":"n2"})")});
        service.on("PATCH", "/v1/me", {json_reply(me_json(false))});
        service.on("POST", "/v1/creator-policy", {json_reply(R"({"accepted":true})")});
    }
    // Scripting the route again replaces the earlier answer, so a test can change the terms
    // between two commands.
    void answer_policy(const json& document) { service.on("GET", "/v1/policy", {json_reply(document.dump())}); }
    // The defaults pass all the checks of the setup command, so a test spells out just the
    // argument it wants refused. The digest stands for the terms the page showed, which must still
    // be the ones served.
    json setup(const std::string& name = "Ada Works", const std::string& request_id = k_request_id,
               bool accept = true, const std::string& digest = support::sha256_hex(k_terms)) {
        return {{"accountId", "acct-1"}, {"displayName", name}, {"policyDigest", digest},
                {"acceptTerms", accept}, {"requestId", request_id}};
    }
    // Lists the writes in the order they were sent, as "METHOD target key". Reads are left out
    // because they vary with what a command looks up. A write without an idempotency key fails at
    // the header lookup instead of passing as an empty key.
    std::vector<std::string> write_keys() {
        std::vector<std::string> keys;
        for (const auto& request : service.requests())
            if (request.method != "GET")
                keys.push_back(request.method + " " + request.target + " " + request.headers.at("idempotency-key"));
        return keys;
    }
};

TEST_F(CreatorCommands, SetupSendsTwoWritesUnderKeysDrawnFromTheWholeForm) {
    // The padding tests trimming: the expected keys are drawn from the bare "Ada Works", so they
    // match only if the name is trimmed before the digest is taken.
    json workspace = ok("marketplace_save_creator_setup", setup("  Ada Works  "));
    EXPECT_EQ(workspace["account"]["accountId"], "acct-1");
    // One digest over account, connection, name, terms and request id feeds both keys, and the
    // prefixes "profile-" and "policy-" keep the two writes apart. A change to one of these inputs
    // gives the form new keys.
    const std::string digest = MUST(creator::creator_setup_digest("acct-1", client->connection_id(), "Ada Works",
                                                                  support::sha256_hex(k_terms), k_request_id));
    const std::vector<std::string> first = {"PATCH /v1/me profile-" + digest, "POST /v1/creator-policy policy-" + digest};
    EXPECT_EQ(write_keys(), first);
    for (const auto& request : service.requests()) {
        // The name goes out trimmed and alone. The comparison of keys above has already shown that
        // a PATCH was sent, so this loop cannot pass by finding none.
        if (request.method == "PATCH") {
            EXPECT_EQ(json::parse(request.body), (json{{"displayName", "Ada Works"}}));
        }
    }

    // The same form again (a retry after a failed acceptance) sends the same two keys.
    service.on("POST", "/v1/creator-policy", {{503, "{}", {{"Content-Type", "application/json"}}}});
    (void)refusal("marketplace_save_creator_setup", setup("Ada Works", k_request_id + "x"));
    ok("marketplace_save_creator_setup", setup());
    std::vector<std::string> keys = write_keys();
    // Three saves of two writes each: 0 and 1 belong to the first form, 2 and 3 to the one with
    // the longer request id, 4 and 5 to the repeat. The assertion stops the test before the
    // indexing below could run past the end.
    ASSERT_EQ(keys.size(), 6u);
    // The name and terms are the same as before, so the extra letter in the request id is what
    // changes the key.
    EXPECT_NE(keys[2], first[0]);
    EXPECT_EQ(std::vector<std::string>(keys.begin() + 4, keys.end()), first);
}

// Where a form breaks two rules at once, the sentence that comes back shows which check runs
// first.
TEST_F(CreatorCommands, SetupRefusesInTheOrderOfItsChecks) {
    const std::string name_length = "your public creator name must contain 1 to 100 characters.";
    struct Case {
        const char* name;
        json body;
        std::string message;
    };
    // The first case has both unaccepted terms and a five-letter id, and the terms are reported.
    // The id with a dot has 21 characters, so its length is fine and the dot alone is refused. The
    // case of changed terms also has an empty name, which puts the digest check before the name
    // check. The blank name is a space and a tab, which trimming leaves empty.
    const Case cases[] = {
        {"terms not accepted before a bad request id", setup("Ada", "short", false),
         "Read and accept the current creator terms before continuing."},
        {"request id of 15", setup("Ada", std::string(15, 'a')), "This setup request is invalid."},
        {"request id of 129", setup("Ada", std::string(129, 'a')), "This setup request is invalid."},
        {"request id with a dot", setup("Ada", std::string(20, 'a') + "."), "This setup request is invalid."},
        {"terms changed before a bad name", setup("", k_request_id, true, std::string(64, 'a')),
         "The creator terms changed. Reload and read the current terms."},
        {"blank name", setup(" \t"), name_length},
        {"101 letters", setup(std::string(101, 'a')), name_length},
        {"name with a home path", setup("Ada ~/keys/id_rsa"),
         "Remove private references or credentials from your public creator name before sharing it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("marketplace_save_creator_setup", c.body), c.message);
    }
    // A refused form must not leave half a setup behind, such as a changed name without the
    // acceptance. This has to be asserted before the two saves below, which do write.
    EXPECT_TRUE(write_keys().empty());
    // These are the accepted ends of the ranges refused above: a name of 100 letters with an id of
    // 128 characters, then with one of 16.
    ok("marketplace_save_creator_setup", setup(std::string(100, 'a'), std::string(128, 'b')));
    ok("marketplace_save_creator_setup", setup(std::string(100, 'a'), std::string(16, 'b')));
}

TEST_F(CreatorCommands, TheTermsMustBeTheOnesTheirDigestNames) {
    struct Case {
        const char* name;
        json document;
        std::string message;  // empty: accepted
    };
    // Differs from the accepted document in the letter case of the digest alone, so its refusal
    // shows that the digest is taken in lower case.
    json upper = policy_document();
    std::string digest = upper["creatorPolicyDigest"];
    // std::toupper is undefined for a negative char, hence the cast to unsigned char. The digits
    // of the digest stay as they are.
    for (char& c : digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper["creatorPolicyDigest"] = digest;
    json paid = policy_document();
    paid["commerce"] = "paid_releases";
    // The limit is inclusive: 200,000 bytes are read and one more is refused. The text is plain
    // ASCII, so bytes and characters count the same here.
    const Case cases[] = {
        {"200000 bytes", policy_document(std::string(200'000, 't')), ""},
        {"200001 bytes", policy_document(std::string(200'001, 't')), "The creator terms could not be read."},
        {"no terms", json{{"commerce", "free_releases_only"}}, "The creator terms could not be read."},
        {"upper-case digest", upper, "The marketplace returned unsupported creator terms."},
        {"other commerce", paid, "The marketplace returned unsupported creator terms."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_policy(c.document);
        // Uses call() because the table mixes outcomes: its answer starts with "ok:" or "error:",
        // whereas ok() and refusal() each expect one of them.
        std::string answer = call("marketplace_creator_workspace");
        if (c.message.empty())
            EXPECT_TRUE(answer.starts_with("ok:")) << answer;
        else
            EXPECT_EQ(answer, "error:" + c.message);
    }
    // A failing policy read fails the workspace before the releases are read.
    EXPECT_EQ(requests_to("GET", "/v1/me/releases"), 1);
}

TEST_F(CreatorCommands, TheCreatorsReleasesAreTheServicesPage) {
    // The page is compared whole, so a dropped item or a renamed cursor would show. Although the
    // answer has a next cursor, the command makes one read and leaves the following page to the
    // caller.
    EXPECT_EQ(ok("marketplace_creator_releases"), json::parse(R"({"items":[{"id":"rel-1"}],"nextCursor":"n2"})"));
    EXPECT_EQ(requests_to("GET", "/v1/me/releases"), 1);
}

TEST_F(CreatorCommands, TheWorkspaceCountsOnlyAnAcceptanceOfTheCurrentTerms) {
    json workspace = ok("marketplace_creator_workspace");
    // True because the digest on the account equals the digest of the terms served, both taken
    // from k_terms.
    EXPECT_EQ(workspace["account"]["policyAccepted"], true);
    EXPECT_EQ(workspace["releases"][0]["id"], "rel-1");
    EXPECT_EQ(workspace["releaseCursor"], "n2");
    EXPECT_TRUE(workspace["requests"].empty());
    EXPECT_TRUE(workspace["requestCursor"].is_null());
    EXPECT_EQ(workspace["policy"]["creatorPolicy"], k_terms);

    // The account still carries its acceptance of the old text, which no longer counts once the
    // served digest differs.
    answer_policy(policy_document("New terms."));
    // An answer without "items" is passed on as null rather than as an empty list, so the two stay
    // distinguishable.
    service.on("GET", "/v1/me/releases", {json_reply(R"({"nextCursor":null})")});
    workspace = ok("marketplace_creator_workspace");
    EXPECT_EQ(workspace["account"]["policyAccepted"], false);
    // The old digest is still reported as the account has it; it is policyAccepted that turns
    // false.
    EXPECT_EQ(workspace["account"]["policyDigest"], support::sha256_hex(k_terms));
    EXPECT_TRUE(workspace["releases"].is_null());
    EXPECT_TRUE(workspace["releaseCursor"].is_null());
}

TEST_F(CreatorCommands, ListingTermsVerifyTheLatestReleaseOfTheCreatorsListing) {
    const std::string license = "MIT";
    // update() replaces top-level members whole and does not merge inside them. A change of
    // {"price": {"amount": 0}} therefore also removes the currency, which is what the case "free
    // without a currency" relies on.
    auto latest = [&](json change) {
        json answer = {{"packageId", "L1"},
                       {"creator", {{"id", "acct-1"}}},
                       {"version", 3},
                       {"licenseDigest", support::sha256_hex(license)},
                       {"license", license},
                       {"name", "Deals"},
                       {"policyVersion", "tovik-task-v1"},
                       {"price", {{"amount", 0}, {"currency", nullptr}}}};
        answer.update(change);
        return answer;
    };
    const std::string identity = "The marketplace could not verify the latest release of this listing.";
    const std::string licence = "The latest license text does not match the marketplace record.";
    const std::string price = "The marketplace price for this listing could not be verified.";
    // Currency and mode are held at accepted values so that the amount alone decides these cases.
    auto paid = [](int amount) { return json{{"price", {{"amount", amount}, {"currency", "usd"}, {"mode", "test"}}}}; };
    struct Case {
        const char* name;
        json answer;
        std::string message;  // empty: accepted
    };
    // Bounds are tried from both sides: version 999,999,998 passes and 999,999,999 does not, and a
    // paid price must lie from 50 to 99,999,999 cents. The digest "abc" does not match the license
    // text either, yet the identity sentence comes back, so the form of the digest is checked
    // before the text is compared.
    const Case cases[] = {
        {"free", latest(json::object()), ""},
        {"another creator", latest({{"creator", {{"id", "acct-2"}}}}), identity},
        {"another package", latest({{"packageId", "L2"}}), identity},
        {"version 0", latest({{"version", 0}}), identity},
        {"version 999999998", latest({{"version", 999'999'998}}), ""},
        {"version 999999999", latest({{"version", 999'999'999}}), identity},
        {"short licence digest", latest({{"licenseDigest", "abc"}}), identity},
        {"null licence", latest({{"license", nullptr}}), licence},
        {"other licence text", latest({{"license", "GPL"}}), licence},
        {"free without a currency", latest({{"price", {{"amount", 0}}}}), price},
        {"49 cents", latest(paid(49)), price},
        {"50 cents", latest(paid(50)), ""},
        {"99999999 cents", latest(paid(99'999'999)), ""},
        {"100000000 cents", latest(paid(100'000'000)), price},
        {"live mode", latest({{"price", {{"amount", 500}, {"currency", "usd"}, {"mode", "live"}}}}), price},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.on("GET", "/v1/me/packages/L1/latest", {json_reply(c.answer.dump())});
        std::string answer = call("marketplace_creator_listing_terms", {{"accountId", "acct-1"}, {"packageId", "L1"}});
        // Drops the six characters of "error:" to leave the sentence, and turns a success into the
        // empty text that marks an accepted case.
        EXPECT_EQ(answer.starts_with("ok:") ? "" : answer.substr(6), c.message);
    }
    json without = latest(paid(500));
    // A missing license is accepted and reported as null, while the explicit null in the table is
    // refused. Code that treats the two alike would break one of these cases.
    without.erase("license");
    service.on("GET", "/v1/me/packages/L1/latest", {json_reply(without.dump())});
    json terms = ok("marketplace_creator_listing_terms", {{"accountId", "acct-1"}, {"packageId", "L1"}});
    EXPECT_TRUE(terms["license"].is_null());
    EXPECT_EQ(terms["priceMinor"], 500);
    // Compared whole: the listing holds these four members, while the license and the price stand
    // beside it.
    EXPECT_EQ(terms["listing"], (json{{"packageId", "L1"}, {"name", "Deals"}, {"version", 3},
                                      {"policyVersion", "tovik-task-v1"}}));
    // The signed-in account is acct-1, so a page still open for another account is told to start
    // again.
    EXPECT_EQ(refusal("marketplace_creator_listing_terms", {{"accountId", "acct-2"}, {"packageId", "L1"}}),
              "Your marketplace account changed. Review this submission again.");
    // The underscore makes this id invalid as a listing id.
    EXPECT_EQ(refusal("marketplace_creator_listing_terms", {{"accountId", "acct-1"}, {"packageId", "L_1"}}),
              "Choose a valid listing.");
}

TEST_F(CreatorCommands, EveryCommandAnswersTheGateSentenceWhenNoMarketplaceIsConfigured) {
    // A null client is how a build without a marketplace looks to the commands. The fixture's
    // service stays in place, so the test can show below that nothing reached it.
    hosted::install_marketplace_client_for_tests(nullptr);
    const json input = {{"accountId", "acct-1"}, {"localPackageId", "pkg"}, {"localVersion", 1},
                        {"localDigest", std::string(64, 'a')}, {"license", "MIT"}, {"expectedRemoteVersion", 0}};
    const json decision = {{"accountId", "acct-1"}, {"kind", "release"}, {"targetId", "rel-1"},
                           {"expectedStatus", "pending"}, {"reviewedDigest", std::string(64, 'a')},
                           {"decision", "reject"}, {"reason", "No."}};
    // The bodies hold all required arguments, because a missing one is refused with a different
    // sentence before the gate is reached. Their values need not be valid: the reviewedDigest "d"
    // still gets the gate sentence, so the gate comes before checks of the content.
    const std::pair<const char*, json> calls[] = {
        {"marketplace_request_page", {{"accountId", "acct-1"}, {"kind", "submissions"}}},
        {"marketplace_reporting_workspace", json::object()},
        {"marketplace_moderation_workspace", json::object()},
        {"marketplace_moderation_review", {{"accountId", "acct-1"}, {"kind", "release"}, {"targetId", "rel-1"}}},
        {"marketplace_moderation_decide", {{"input", decision}, {"confirmed", true}}},
        {"marketplace_moderation_check", {{"requestKey", std::string(64, 'a')}}},
        {"marketplace_creator_workspace", json::object()},
        {"marketplace_creator_releases", json::object()},
        {"marketplace_creator_listing_terms", {{"accountId", "acct-1"}, {"packageId", "L1"}}},
        {"marketplace_creator_release_context", {{"accountId", "acct-1"}, {"packageId", "pkg"}, {"version", 1}}},
        {"marketplace_save_creator_setup", setup()},
        {"marketplace_prepare_submission", {{"input", input}}},
        {"marketplace_submit_release", {{"input", input}, {"reviewedDigest", "d"}, {"rightsConfirmed", true}}},
        {"marketplace_check_submission", {{"requestKey", std::string(64, 'a')}}},
    };
    for (const auto& [command, body] : calls) {
        SCOPED_TRACE(command);
        EXPECT_EQ(refusal(command, body), "Marketplace accounts are not available in this build yet.");
    }
    EXPECT_TRUE(service.requests().empty());
    // With rightsConfirmed left out, the argument error comes back even though no marketplace is
    // configured, which fixes the order: arguments first, then the gate.
    EXPECT_EQ(refusal("marketplace_submit_release", {{"input", input}, {"reviewedDigest", "d"}}),
              "invalid args `rightsConfirmed` for command `marketplace_submit_release`: command "
              "marketplace_submit_release missing required key rightsConfirmed");
    // The calling window is checked ahead of the gate as well, so another window does not learn
    // whether a marketplace is configured.
    EXPECT_EQ(call("marketplace_creator_workspace", json::object(), "other-window"),
              "error:This action is available only from the local Tovik workspace.");
}

}  // namespace
}  // namespace tovik::marketplace::testing
