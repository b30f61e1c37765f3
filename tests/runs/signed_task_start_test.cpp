// Starting a task installed from a signed marketplace release, through the dispatcher:
// its enabled steps are checked against the websites the release was signed for before
// any run is written, and only a key the trust document lists makes the release count.

#include <gtest/gtest.h>

#include "marketplace/signed_release_maker.h"
#include "marketplace/trust_configuration.h"
#include "run_test_support.h"
#include "support/crypto.h"

namespace tovik::runs {
namespace {

constexpr const char* k_items = R"({"items":[{"name":"Lamp","price":"40"}]})";

// Task w1 is installed from the signed release hosted:pkg1 version 1, which may use
// https://example.com. Its steps make items and save them; a test adds more.
class SignedTaskStart : public testing::RunStore {
protected:
    marketplace::testing::SignedReleaseMaker maker;

    void SetUp() override {
        RunStore::SetUp();
        const records::TrustKey key = maker.trust().keys.front();
        marketplace::install_trust_document_for_tests(
            nlohmann::json{{"schemaVersion", 1},
                           {"keys", {{{"id", key.id}, {"publicKey", key.public_key}, {"revoked", false}}}}}
                .dump());
        add_worker({.id = "w1", .name = "Signed", .status = "active"});
        add_step("w1-items", "w1", 0, "create_items", k_items);
        add_step("w1-save", "w1", 1, "save_result");
        maker.install_as(db, "w1");
    }

    void TearDown() override {
        marketplace::install_trust_document_for_tests(std::nullopt);
        RunStore::TearDown();
    }

    std::string start() {
        auto answer = call_with_app("start_live_worker", R"({"id":"w1"})");
        return answer.ok ? "started" : answer.error;
    }

    // The run's end state with its error, once the background drive has published it twice
    // (where the run ended and as the drive's last act).
    std::string settled_run() {
        for (int i = 0; i < 500; ++i) {
            std::string status = text("SELECT status FROM worker_runs");
            if (status == "completed" || status == "failed") {
                size_t sent = 0;
                for (const auto& state : events("focused-run-state"))
                    sent += state["status"] == status ? 1 : 0;
                if (sent >= 2)
                    return text("SELECT status||COALESCE(' '||error_summary,'') FROM worker_runs");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "still " + text("SELECT status FROM worker_runs");
    }
};

TEST_F(SignedTaskStart, StepsWithinTheSignedWebsitesStartAndFreezeTheReleaseAuthority) {
    // A disabled step outside the release's websites does not run, so it is not judged.
    add_step("w1-elsewhere", "w1", 2, "open_page", R"({"url":"https://elsewhere.example/"})", false);
    ASSERT_EQ(start(), "started");
    EXPECT_EQ(settled_run(), "completed");
    EXPECT_EQ(text("SELECT worker_id FROM marketplace_run_authorities"), "w1")
        << "the run carries the release's authority, frozen when it was created";
}

struct OutsideStep {
    const char* name;
    const char* settings;
    const char* refusal;
};

class SignedTaskStartOutside : public SignedTaskStart, public ::testing::WithParamInterface<OutsideStep> {};

TEST_P(SignedTaskStartOutside, RefusesTheStartBeforeAnyRun) {
    add_step("w1-open", "w1", 2, "open_page", GetParam().settings, true, "Open");
    EXPECT_EQ(start(), GetParam().refusal);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM marketplace_run_authorities"), 0);
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "active");
}

constexpr const char* k_outside =
    "This page is outside this task's allowed websites. Review its website permissions before continuing.";

INSTANTIATE_TEST_SUITE_P(
    EnabledSteps, SignedTaskStartOutside,
    ::testing::Values(OutsideStep{"another_website", R"({"url":"https://elsewhere.example/list"})", k_outside},
                      OutsideStep{"the_same_host_on_another_port", R"({"url":"https://example.com:8443/"})", k_outside},
                      OutsideStep{"another_scheme", R"({"url":"http://example.com/prices"})", k_outside}),
    [](const ::testing::TestParamInfo<OutsideStep>& info) { return std::string(info.param.name); });

TEST_F(SignedTaskStart, AReleaseSignedWithAKeyTheBuildDoesNotTrustDoesNotStart) {
    marketplace::install_trust_document_for_tests(std::nullopt);
    EXPECT_EQ(start(), "This release was signed by a key this Tovik build does not trust. Update Tovik or contact "
                       "marketplace support.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
}

}  // namespace
}  // namespace tovik::runs
