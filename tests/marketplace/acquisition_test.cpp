/*
 * Runs a free acquisition and a priced purchase against a scripted HTTP service and compares the
 * answers, the requests sent and the pages opened. One maker supplies the payload and license
 * behind three views of a release: what the user reviewed, what the service publishes and what the
 * download contains. They agree at first, and a test changes one view to provoke a refusal.
 * Replies must be scripted before the call that needs them, and recorded requests are read by
 * index, so the order and number of calls in a test matter.
 */
#include "marketplace/hosted/acquisition.h"

#include "marketplace/hosted/purchase.h"
#include "platform/shell/link_opener.h"

#include "hosted_fixture.h"
#include "json/writer.h"
#include "signed_release_maker.h"
#include "support/crypto.h"

namespace tovik::marketplace::hosted::testing {
namespace {

class AcquisitionTest : public HostedClientTest {
protected:
    // Tests may change the maker's manifest, but a change reaches the service only when download()
    // is called again and its text is scripted with serve().
    marketplace::testing::SignedReleaseMaker maker;

    // Carries no price, so it describes a free release until a test sets one on its copy. Both
    // digests are computed from the maker, which keeps them equal to those in public_release().
    records::Acquisition input() const {
        return {std::nullopt,  "rel1", "pkg1", 1, support::sha256_hex(maker.payload), support::sha256_hex(maker.license),
                "acct-1"};
    }
    // A free price is written as exactly these two keys, amount 0 and a null currency. The refusal
    // cases below show that a third key is enough to make the release count as changed.
    nlohmann::json public_release() const {
        return {{"id", "rel1"},
                {"packageId", "pkg1"},
                {"version", 1},
                {"digest", support::sha256_hex(maker.payload)},
                {"licenseDigest", support::sha256_hex(maker.license)},
                {"status", "approved"},
                {"price", {{"amount", 0}, {"currency", nullptr}}},
                {"license", maker.license},
                {"policyVersion", "tovik-package-v1"}};
    }
    // Scripts the whole path of one acquisition: read the release, record the acquisition, fetch
    // the download. Calling it again makes later acquisitions see the new release and download.
    void serve(const nlohmann::json& release, const std::string& download) {
        service.on("GET", "/v1/packages/pkg1/releases/1", {json_reply(release.dump())});
        service.on("POST", "/v1/releases/rel1/acquire", {json_reply(R"({"acquired":true})")});
        service.on("GET", "/v1/releases/rel1/download", {json_reply(download)});
    }
    // Folds success and failure into one string, so a test can compare either with the expected
    // text and a wrong outcome shows its message.
    std::string acquire(const records::Acquisition& which) {
        auto answer = marketplace_acquire_download(*client, which, maker.trust());
        return answer ? *answer : answer.error();
    }
};

TEST_F(AcquisitionTest, TheReviewedReleaseComesBackAsItsVerifiedDownload) {
    save_session(3000);
    serve(public_release(), maker.download());
    // The expected text is the download parsed and written out again, so the comparison does not
    // depend on how the maker spaced its JSON.
    EXPECT_EQ(acquire(input()), json::to_text(nlohmann::json::parse(maker.download())));
    // One acquisition sends three requests: index 0 reads the release, 1 records the acquisition
    // and 2 fetches the download.
    StandInService::Request acquired = service.requests()[1];
    EXPECT_EQ(acquired.target, "/v1/releases/rel1/acquire");
    // The key depends on the release and both digests alone, so repeating the same acquisition
    // sends the same key.
    EXPECT_EQ(acquired.headers["idempotency-key"],
              support::sha256_hex("acquire:rel1:" + input().digest + ":" + input().license_digest));
    EXPECT_EQ(nlohmann::json::parse(acquired.body),
              (nlohmann::json{{"digest", input().digest}, {"licenseDigest", input().license_digest}}));

    // A new license under the same release and payload needs its own key, or accepting it would
    // look like a repeat of the earlier acquisition.
    records::Acquisition other_license = input();
    other_license.license_digest = std::string(64, 'e');
    EXPECT_NE(acquisition_key(other_license), acquisition_key(input()));

    nlohmann::json pack = public_release();
    pack["policyVersion"] = "tovik-package-pack-v1";
    serve(pack, maker.download());
    // The answer is ignored because this part is about the request body. The first acquisition
    // used indexes 0 to 2, so this one starts at 3 and its acquire request is at 4.
    acquire(input());
    EXPECT_EQ(nlohmann::json::parse(service.requests()[4].body)["packFormat"], "tovik-task-pack-v1");
}

TEST_F(AcquisitionTest, RefusalsComeBeforeAnythingIsRecorded) {
    save_session(3000);
    const std::string invalid = "Review a valid marketplace release before adding it.";
    const std::string changed = "This release or license changed. Review it again before adding it.";
    auto priced = [&](uint32_t amount, const std::string& currency, const std::string& mode) {
        records::Acquisition which = input();
        which.price = records::SandboxPrice{amount, currency, mode};
        return which;
    };
    // Each input departs in one point from 500 usd in test mode, which the purchase test accepts:
    // the mode, the letter case of the currency, or an amount of 49.
    EXPECT_EQ(acquire(priced(500, "usd", "live")), invalid);
    EXPECT_EQ(acquire(priced(500, "USD", "test")), invalid);
    EXPECT_EQ(acquire(priced(49, "usd", "test")), invalid);
    EXPECT_TRUE(service.requests().empty());
    // No reply has been scripted yet, so this refusal cannot depend on a release read from the
    // service.
    EXPECT_EQ(marketplace_acquire_download(*client, input(), maker.trust(true)).error(),
              "Marketplace downloads are not enabled in this build yet.");

    // Each case replaces one key of a matching release. The license case leaves licenseDigest
    // alone, so the text no longer hashes to it, and the version case shows that the text "1" does
    // not pass for the number 1.
    struct Case {
        const char* name;
        const char* key;
        nlohmann::json value;
    } cases[] = {
        {"free price with an extra key", "price", {{"amount", 0}, {"currency", nullptr}, {"mode", "test"}}},
        {"not approved", "status", "pending"},
        {"another licence", "license", "Other terms."},
        {"version as text", "version", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json release = public_release();
        release[c.key] = c.value;
        serve(release, maker.download());
        EXPECT_EQ(acquire(input()), changed);
    }
    // Must stand before the last case, whose release matches and which therefore goes on past the
    // acquire request to the download.
    EXPECT_EQ(requests_to("POST", "/v1/releases/rel1/acquire"), 0);

    // The published release still says version 1 while the manifest inside the download says 2, so
    // the mismatch shows up only once the download is read.
    maker.manifest["version"] = 2;
    serve(public_release(), maker.download());
    EXPECT_EQ(acquire(input()), "The downloaded task does not match the release and license you reviewed.");
}

// Records addresses and reports success without opening anything. It stores its own string because
// a string_view does not keep the caller's text alive.
class RecordingBrowser final : public platform::shell::LinkOpener {
public:
    std::vector<std::string> opened;
    Result<> open(std::string_view url) override {
        opened.emplace_back(url);
        return {};
    }
};

TEST_F(AcquisitionTest, APurchaseStartsOneCheckoutAndOpensOnlyAnHttpsPaymentPage) {
    save_session(3000);
    RecordingBrowser browser;
    records::Acquisition priced = input();
    priced.price = records::SandboxPrice{500, "usd", "test"};
    // With false the call starts a checkout and opens its page; with true, further down, it reads
    // the purchase status. An input without a price is refused either way the test could go on
    // from here.
    EXPECT_EQ(marketplace_purchase(*client, input(), false, browser).error(), "Choose a sandbox offer first.");

    nlohmann::json release = public_release();
    release["price"] = {{"amount", 500}, {"currency", "usd"}, {"mode", "test"}};
    service.on("GET", "/v1/packages/pkg1/releases/1", {json_reply(release.dump())});
    service.on("POST", "/v1/releases/rel1/checkout",
               {json_reply(R"({"status":"open","checkoutUrl":"https://pay.example/c/1"})")});
    // Two replies are queued for the same address: the first status read gets "paid", the second
    // gets a status that is not recognised.
    service.on("GET", "/v1/releases/rel1/purchase", {json_reply(R"({"status":"paid"})"), json_reply(R"({"status":"?"})")});
    EXPECT_EQ(MUST(marketplace_purchase(*client, priced, false, browser)), "open");
    EXPECT_EQ(MUST(marketplace_purchase(*client, priced, false, browser)), "open");
    // Both checkouts carried the same idempotency key, so the service applied one, yet the payment
    // page opened twice. A user who closed the page can reach it again without a second checkout.
    EXPECT_EQ(service.applied(service.requests()[1].headers["idempotency-key"]), 1);
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://pay.example/c/1", "https://pay.example/c/1"}));
    EXPECT_EQ(MUST(marketplace_purchase(*client, priced, true, browser)), "paid");
    EXPECT_EQ(marketplace_purchase(*client, priced, true, browser).error(),
              "The marketplace returned an unreadable purchase status.");

    priced.price->amount = 600;  // another price: another checkout, whose page is not a web page
    // The published price has to move with the reviewed one, so that the refusal below comes from
    // the payment page and not from a changed release.
    release["price"]["amount"] = 600;
    service.on("GET", "/v1/packages/pkg1/releases/1", {json_reply(release.dump())});
    service.on("POST", "/v1/releases/rel1/checkout", {json_reply(R"({"status":"open","checkoutUrl":"file:///etc/passwd"})")});
    EXPECT_EQ(marketplace_purchase(*client, priced, false, browser).error(),
              "The marketplace returned an unusable payment page.");
    // The count is still 2 from the earlier purchases, which shows that the address was checked
    // before the opener was called.
    EXPECT_EQ(browser.opened.size(), 2u);
}

}  // namespace
}  // namespace tovik::marketplace::hosted::testing
