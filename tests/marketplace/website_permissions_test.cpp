// The websites an installed signed task may browse beyond its release: inspecting them,
// reviewing additions (only exact public origins), approving the reviewed digest as a
// stored receipt, and a new run of the saved workflow reaching an approved website.

#include "marketplace/website_permissions.h"

#include <gtest/gtest.h>

#include "browser/websites/website_origins.h"
#include "marketplace/frozen_run_authority.h"
#include "marketplace/installation_authority.h"
#include "marketplace/run_authority.h"
#include "marketplace/signed_release_maker.h"
#include "records/engine/json_forms.h"
#include "records/marketplace/run_authority_records.h"
#include "support/crypto.h"
#include "workers/library_release_support.h"

namespace tovik::marketplace {
namespace {

using nlohmann::json;
using workers::testing::Answer;

// Refusal for additions that name a website in the wrong form: a path, a trailing slash, a default
// port spelled out or a repeat. The tests compare errors for equality, so a change of wording in
// the checks has to be made here too.
constexpr const char* k_not_exact =
    "Use unique exact website origins, such as https://example.com, without paths, wildcards or credentials.";
// Refusal for private addresses and loopback names; a wildcard host ends here as well, not in
// k_not_exact.
constexpr const char* k_not_public =
    "Declared website permissions require public addresses, without local or private destinations.";
// Refusal for an approval whose digest does not fit the present plan and the origins sent with it,
// so it covers both an edited workflow and a swapped list of websites.
constexpr const char* k_changed = "The saved workflow changed. Reload its website permissions and review again.";

// w1 installed from the signed release hosted:pkg1 version 1 (websites: https://example.com),
// with one action whose settings name another public website and one a private one; w2 is
// an ordinary task.
class WebsitePermissions : public workers::testing::InstalledTaskStore {
protected:
    // Declared before trust: members are initialised in the order of their declaration, and trust
    // is built from this maker.
    testing::SignedReleaseMaker maker;
    // Passed straight to the functions under test. Commands run through call() do not get it, so a
    // command that has to trust w1's release is refused.
    records::TrustConfiguration trust = maker.trust();

    void SetUp() override {
        InstalledTaskStore::SetUp();
        sql("UPDATE worker_steps SET config_json=?1 WHERE id='links'",
            R"({"selector":"a.offer","next":["https://shop.example.org/list?page=2","http://192.168.1.4/admin"]})");
        // Set before download() is called: the package row stores this text and the installation
        // its SHA-256, so changing it later would leave those rows at odds with the download.
        maker.payload = release_text("Watch deals");
        std::string download = maker.download();
        sql("INSERT INTO task_marketplace_packages (id, version, visibility, category, name, summary, author, "
            "package_json, created_at, updated_at) VALUES ('hosted:pkg1', 1, 'downloaded', 'Research', 'Watch', "
            "'Reads', 'Marketplace creator', ?1, 1, 1)",
            maker.payload);
        // The review digest here is that of the whole signed download, while the installation
        // below holds the digest of the payload alone. The two differ and cannot stand in for each
        // other.
        sql("INSERT INTO task_marketplace_signed_receipts (package_id, package_version, signed_json, review_digest, "
            "accepted_license_digest, imported_at) VALUES ('hosted:pkg1', 1, ?1, ?2, ?3, 1)",
            download, support::sha256_hex(download), support::sha256_hex(maker.license));
        sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, reviewed_digest, "
            "installed_at) VALUES ('w1', 'hosted:pkg1', 1, ?1, 1)",
            support::sha256_hex(maker.payload));
        // w2 opens the release's own website but gets no installation row, so it is the missing
        // installation that makes it a plain task and not its addresses.
        add_worker({.id = "w2"});
        add_step("w2-open", "w2", 0, "open_page", R"({"url":"https://example.com/"})");
    }

    json inspect() { return MUST(inspect_task_website_permissions(db, "w1", trust)); }
    // For origins that are expected to pass; a test of a refusal calls
    // preview_task_website_permissions itself and looks at error().
    json preview(const std::vector<std::string>& origins) {
        return MUST(preview_task_website_permissions(db, "w1", origins, trust));
    }
    // Hands back the Result unopened, so that a test can check a refusal or take the receipt. 4242
    // is the time of the review and is found again as reviewed_at in the stored receipt.
    Result<json> approve(const std::vector<std::string>& origins, const std::string& digest, bool confirmed = true) {
        return approve_task_website_permissions(db, {"w1", origins, digest, confirmed}, trust, 4242);
    }

    // A new run of w1's active plan whose one action opens `address`, with its authority
    // frozen as run creation freezes it.
    Result<std::optional<RunAuthority>> start_run(const std::string& id, const std::string& address) {
        add_run({.id = id, .worker_id = "w1", .status = "running", .plan_version_id = active_id()});
        // For the run r-after this step run gets the id r-after-0. The address goes only into the
        // run's snapshot of the settings; the saved workflow stays as it is, and so does the plan
        // version a review names.
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "step_type_snapshot, config_json_snapshot) VALUES (?1 || '-0', ?1, 'open', 0, 'queued', 1, 'open_page', "
            "?2)",
            id, json{{"url", address}}.dump());
        // An error of either call is returned to the test. This is where r-before is refused, at a
        // point where its run rows have already been written.
        auto prepared = TRY(load_effective_installation_authority(db, "w1", active_id(), trust));
        return freeze_or_confirm_run_authority(db, id, prepared, trust, FreezeMode::run_creation);
    }
};

TEST_F(WebsitePermissions, ASignedTaskIsInspectedWithItsReleaseWebsitesAndSuggestions) {
    json inspection = inspect();
    EXPECT_EQ(inspection["applicable"], true);
    EXPECT_EQ(inspection["taskId"], "w1");
    EXPECT_EQ(inspection["planVersionId"], first_version);
    EXPECT_EQ(inspection["packageVersion"], 1);
    EXPECT_EQ(inspection["originalOrigins"], json::array({"https://example.com"}));
    EXPECT_EQ(inspection["additionalOrigins"], json::array());
    // The private address in the settings is never suggested.
    EXPECT_EQ(inspection["suggestedOrigins"], json::array({"https://shop.example.org"}));
    // The state is "original" until a review is saved, "reviewed" while the saved review fits the
    // active plan, and "stale" once the workflow has been edited after it.
    EXPECT_EQ(inspection["state"], "original");
    EXPECT_EQ(inspection["activeRuns"], 0);

    // A paused run counts as active and a completed one does not, so these two rows raise the
    // count from 0 to 1.
    add_run({.id = "r-active", .worker_id = "w1", .status = "paused"});
    add_run({.id = "r-done", .worker_id = "w1", .status = "completed"});
    EXPECT_EQ(inspect()["activeRuns"], 1);
}

TEST_F(WebsitePermissions, TheCommandsAnswerAPlainTaskAndRefuseBadInput) {
    Answer plain = call("inspect_task_website_permissions", R"({"taskId":"w2"})");
    ASSERT_TRUE(plain.ok) << plain.error;
    // Inspecting a task without a signed installation succeeds and says so with a flag and a
    // message, and the origin keys are absent rather than empty. Previewing such a task is an
    // error, as a case below shows.
    EXPECT_EQ(plain.value["applicable"], false);
    EXPECT_EQ(plain.value["taskId"], "w2");
    EXPECT_TRUE(plain.value["message"].is_string());
    EXPECT_FALSE(plain.value.contains("originalOrigins"));
    // The task page offers the review only for the signed installation.
    EXPECT_EQ(call("get_worker", R"({"id":"w1"})").value["websitePermissions"], json({{"applicable", true}}));
    // The answer for w1 above is applicable although the inspect command refuses its release
    // below: the flag tells that a signed installation exists, not that its key is trusted.
    Answer plain_detail = call("get_worker", R"({"id":"w2"})");
    EXPECT_EQ(plain_detail.value["websitePermissions"], json({{"applicable", false}})) << plain_detail.error;

    struct Case {
        const char* name;
        const char* command;
        const char* body;
        // The whole expected text, or empty where only the beginning of the message is compared.
        std::string error;
    } cases[] = {
        {"unknown task", "inspect_task_website_permissions", R"({"taskId":"nope"})", "Task not found"},
        {"plain task preview", "preview_task_website_permissions", R"({"taskId":"w2","additionalOrigins":[]})",
         "This task has no signed website permissions to review."},
        {"origins not a list", "preview_task_website_permissions",
         R"({"taskId":"w1","additionalOrigins":"https://a.example"})",
         "invalid args `additionalOrigins` for command `preview_task_website_permissions`: invalid type: string "
         "\"https://a.example\", expected a sequence"},
        {"unconfirmed", "approve_task_website_permissions",
         R"({"input":{"taskId":"w1","additionalOrigins":[],"expectedReviewDigest":"d","confirmed":false}})",
         "Confirm the reviewed websites before saving their permissions."},
        {"unknown input key", "approve_task_website_permissions",
         R"({"input":{"taskId":"w1","additionalOrigins":[],"expectedReviewDigest":"d","confirmed":true,"x":1}})",
         ""},
        // The built-in keys trust no test release.
        {"untrusted release", "inspect_task_website_permissions", R"({"taskId":"w1"})",
         "This release was signed by a key this Tovik build does not trust. Update Tovik or contact marketplace "
         "support."},
    };
    // The unconfirmed case names w1, whose release the commands do not trust, and a digest that
    // matches nothing. It still gets the text about consent, so consent is checked before the
    // signature and the digest.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = call(c.command, c.body);
        EXPECT_FALSE(answer.ok);
        if (!c.error.empty())
            EXPECT_EQ(answer.error, c.error);
        else
            EXPECT_TRUE(answer.error.starts_with("invalid args `input` for command `approve_task_website_permissions`"))
                << answer.error;
    }
    // Two of the cases were approvals; neither may leave a row behind.
    EXPECT_EQ(number("SELECT COUNT(*) FROM marketplace_website_reviews"), 0);
}

TEST_F(WebsitePermissions, OnlyExactPublicOriginsCanBeReviewed) {
    struct Case {
        const char* name;
        std::vector<std::string> origins;
        const char* error;
    } cases[] = {
        {"private address", {"https://192.168.0.10"}, k_not_public},
        {"loopback name", {"http://localhost:8080"}, k_not_public},
        {"wildcard", {"https://*.example.org"}, k_not_public},
        {"path", {"https://shop.example.org/list"}, k_not_exact},
        {"trailing slash", {"https://shop.example.org/"}, k_not_exact},
        {"default port", {"https://shop.example.org:443"}, k_not_exact},
        {"repeated", {"https://shop.example.org", "https://shop.example.org"}, k_not_exact},
        {"credentials", {"https://me:pw@shop.example.org"},
         "Shared websites must use HTTP(S) without embedded credentials."},
        {"not a web address", {"ftp://shop.example.org"},
         "Shared websites must use HTTP(S) without embedded credentials."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview_task_website_permissions(db, "w1", c.origins, trust).error(), c.error);
        // No preview gave the digest "any", so getting the origin's own error instead of k_changed
        // shows that the origins are checked before the digests are compared.
        EXPECT_EQ(approve(c.origins, "any").error(), c.error);
    }

    // Sent as shop, news and answered as news, shop: "http:" sorts before "https" because ':'
    // comes before 's'. Port 8080 stays part of the origin, unlike the default port 443 refused
    // above.
    json accepted = preview({"https://shop.example.org", "http://news.example.net:8080"});
    EXPECT_EQ(accepted["additionalOrigins"], json::array({"http://news.example.net:8080", "https://shop.example.org"}));
    EXPECT_EQ(accepted["effectiveOrigins"],
              json::array({"http://news.example.net:8080", "https://example.com", "https://shop.example.org"}));
    EXPECT_EQ(accepted["planVersionId"], first_version);
    // The steps and their actions come from the workflow the base class sets up, so a change to
    // that workflow shows up here.
    EXPECT_EQ(accepted["steps"].size(), 3u);
    EXPECT_EQ(accepted["steps"][0]["actions"][0]["type"], "open_page");
    EXPECT_TRUE(accepted["issues"].is_array());
    // The digest covers the sorted additions, so their order does not matter.
    EXPECT_EQ(preview({"http://news.example.net:8080", "https://shop.example.org"})["reviewDigest"],
              accepted["reviewDigest"]);
    EXPECT_NE(preview({"https://shop.example.org"})["reviewDigest"], accepted["reviewDigest"]);
}

TEST_F(WebsitePermissions, AnApprovedReviewIsStoredAndANewRunMayVisitItsWebsites) {
    std::string digest = preview({"https://shop.example.org"})["reviewDigest"];
    EXPECT_EQ(digest.size(), 64u);
    // Other websites than the reviewed ones, or no consent, save nothing.
    EXPECT_EQ(approve({"https://other.example.org"}, digest).error(), k_changed);
    // The websites and the digest both match here, which leaves the missing consent as the one
    // reason for the refusal.
    EXPECT_EQ(approve({"https://shop.example.org"}, digest, false).error(),
              "Confirm the reviewed websites before saving their permissions.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM marketplace_website_reviews"), 0);
    // The same address is accepted for r-after further down, so the stored review makes the
    // difference. The row of r-before stays at status running, and the approval that follows
    // succeeds all the same: an unfinished run does not block it.
    EXPECT_EQ(start_run("r-before", "https://shop.example.org/list").error(),
              "This page is outside this task's allowed websites. Review its website permissions before continuing.");

    // The digest is still good after the refused approvals; a refusal does not use it up.
    json receipt = MUST(approve({"https://shop.example.org"}, digest));
    EXPECT_EQ(receipt["taskId"], "w1");
    EXPECT_EQ(receipt["reviewDigest"], digest);
    std::string receipt_id = receipt["receiptId"];
    // Receipts are kept in marketplace_website_reviews, while marketplace_website_review_current
    // names the one in force for the task.
    EXPECT_EQ(text("SELECT review_id FROM marketplace_website_review_current WHERE worker_id='w1'"), receipt_id);
    std::string stored = text("SELECT receipt_json FROM marketplace_website_reviews WHERE id=?1", receipt_id);
    // Reading the receipt into its record and writing it again must give the same bytes, so a lost
    // field or different spacing in the stored text fails here.
    records::LocalReview review = MUST(records::read_from_text<records::LocalReview>(stored));
    EXPECT_EQ(stored, records::write_text(review));  // keys in the record's order
    EXPECT_TRUE(stored.starts_with(R"({"id":")"));
    EXPECT_EQ(review.worker_id, "w1");
    // A review is tied to the release by the digest of the payload, the same value the
    // installation row holds, and not by that of the signed download.
    EXPECT_EQ(review.release_digest, support::sha256_hex(maker.payload));
    EXPECT_EQ(review.plan_version_id, first_version);
    EXPECT_EQ(review.additional_origins, std::set<std::string>{"https://shop.example.org"});
    EXPECT_EQ(review.reviewed_at, 4242);

    json inspection = inspect();
    EXPECT_EQ(inspection["state"], "reviewed");
    EXPECT_EQ(inspection["additionalOrigins"], json::array({"https://shop.example.org"}));
    // The website has moved from the suggestions to the additions; what the task may already
    // browse is no longer suggested.
    EXPECT_EQ(inspection["suggestedOrigins"], json::array());

    // A new run of the reviewed workflow is frozen with the added website and may open it.
    std::optional<RunAuthority> authority = MUST(start_run("r-after", "https://shop.example.org/list"));
    ASSERT_TRUE(authority);
    EXPECT_EQ(authority->frozen.schema_version, 2u);
    // Read back by the run's id, so this checks what was stored for the run and not only what
    // freezing returned.
    std::set<std::string> website = MUST(load_run_website_authority(db, "r-after", trust))->allowed_origins;
    // Origins are compared, not whole addresses: page 2 was never named in the review and is
    // allowed through its origin, while another host under example.org is not.
    EXPECT_TRUE(browser::check_address_in_allowed_websites(website, "https://shop.example.org/list?page=2"));
    EXPECT_FALSE(browser::check_address_in_allowed_websites(website, "https://elsewhere.example.org/"));

    // A second approval becomes current; the first receipt is kept.
    std::string fewer = preview({})["reviewDigest"];
    // An empty list is a valid review. It stores a receipt of its own without additions instead of
    // deleting the earlier one, so the count below is 2.
    std::string second = MUST(approve({}, fewer))["receiptId"];
    EXPECT_EQ(text("SELECT review_id FROM marketplace_website_review_current WHERE worker_id='w1'"), second);
    EXPECT_EQ(number("SELECT COUNT(*) FROM marketplace_website_reviews"), 2);
}

TEST_F(WebsitePermissions, AChangedWorkflowMakesTheReviewStaleAndItsDigestUseless) {
    std::string digest = preview({"https://shop.example.org"})["reviewDigest"];
    MUST(approve({"https://shop.example.org"}, digest));
    // Taken again after the approval, so that the edit is the only change between this digest and
    // its refusal.
    std::string old_digest = preview({"https://shop.example.org"})["reviewDigest"];
    edit();
    json inspection = inspect();
    EXPECT_EQ(inspection["state"], "stale");
    EXPECT_EQ(inspection["planVersionId"], active_id());
    // The additions stay listed while the review is stale, so a filled list alone does not mean
    // that the review fits the active plan; the state tells.
    EXPECT_EQ(inspection["additionalOrigins"], json::array({"https://shop.example.org"}));
    // The websites are the reviewed ones, so this refusal comes from the changed plan alone.
    EXPECT_EQ(approve({"https://shop.example.org"}, old_digest).error(), k_changed);
    std::string fresh = preview({"https://shop.example.org"})["reviewDigest"];
    EXPECT_NE(fresh, old_digest);
    // Previewing and approving the same websites once more leads from stale back to reviewed.
    MUST(approve({"https://shop.example.org"}, fresh));
    EXPECT_EQ(inspect()["state"], "reviewed");
}

}  // namespace
}  // namespace tovik::marketplace
