// Adopting a newer release of a library task that carries the tasks it calls: a call step
// whose two sides call the same carried task through the children each installation
// made keeps the original's child, the review describes the called task of each side,
// and the adopted version's pins name the children the merged plan calls.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library/package_test_support.h"
#include "marketplace/library_commands_fixture.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

class BundleAdoptionTest : public LibraryCommandsTest {
protected:
    std::string original;
    std::string trial;

    void SetUp() override {
        LibraryCommandsTest::SetUp();
        records::PortableMarketplaceTask first = library::testing::bundle_of({library::testing::reusable_package()});
        records::PortableMarketplaceTask second = first;
        second.release_notes = "Keeps a shorter list.";
        std::string first_digest = add_release("bundle", 1, first);
        std::string second_digest = add_release("bundle", 2, second);
        original = install("bundle", 1, first_digest)["worker"]["id"].get<std::string>();
        trial = ok("stage_marketplace_version",
                   {{"workerId", original}, {"packageId", "bundle"}, {"version", 2}, {"reviewedDigest", second_digest}})
                    ["worker"]["id"]
                        .get<std::string>();
    }
    // The choice of the call step; the primary workstream of each side is named after its
    // own task, so the workstreams differ as well.
    static json call_choice(const json& review) {
        for (const json& choice : review["choices"])
            if (choice["key"] == "node:call-1")
                return choice;
        return nullptr;
    }
    std::string called_child(const std::string& worker) {
        return text("SELECT json_extract(config_json,'$.target.taskId') FROM worker_steps WHERE worker_id=?1 AND "
                    "step_type='call_task' AND is_enabled=1",
                    worker);
    }
};

TEST_F(BundleAdoptionTest, ACallOfTheSameCarriedTaskKeepsTheOriginalsChild) {
    std::string original_child = called_child(original);
    std::string trial_child = called_child(trial);
    ASSERT_NE(original_child, trial_child);

    json review = ok("review_library_adoption", {{"trialWorkerId", trial}});
    json choice = call_choice(review);
    EXPECT_EQ(choice["suggested"], "original");
    EXPECT_EQ(choice["calledWorkers"]["original"]["pin"]["taskId"], original_child);
    EXPECT_EQ(choice["calledWorkers"]["trial"]["pin"]["taskId"], trial_child);
    EXPECT_EQ(choice["calledWorkers"]["original"]["installed"], true);
    EXPECT_EQ(choice["calledWorkers"]["original"]["number"], 1);
    EXPECT_EQ(review["calledVersions"].size(), 2u);

    ok("adopt_library_update",
       {{"trialWorkerId", trial}, {"reviewedDigest", review["digest"]}, {"choices", json::object()}});
    EXPECT_EQ(called_child(original), original_child);
    EXPECT_EQ(text("SELECT child_task FROM task_library_bundle_pins WHERE worker_id=?1 AND package_version=2",
                   original),
              original_child);
}

TEST_F(BundleAdoptionTest, TakingTheTrialsCallPinsTheTrialsChild) {
    std::string trial_child = called_child(trial);
    json review = ok("review_library_adoption", {{"trialWorkerId", trial}});
    ok("adopt_library_update", {{"trialWorkerId", trial},
                                {"reviewedDigest", review["digest"]},
                                {"choices", {{"node:call-1", "trial"}}}});
    EXPECT_EQ(called_child(original), trial_child);
    EXPECT_EQ(text("SELECT child_task FROM task_library_bundle_pins WHERE worker_id=?1 AND package_version=2",
                   original),
              trial_child);
}

// Taking the trial's call of the deleted child is refused by the plan's call check, which
// runs before the merge asks for the called task itself.
TEST_F(BundleAdoptionTest, ADeletedChildIsShownAsRemovedAndAnEnabledCallToItIsRefused) {
    std::string trial_child = called_child(trial);
    sql("DELETE FROM workers WHERE id=?1", trial_child);
    json review = ok("review_library_adoption", {{"trialWorkerId", trial}});
    json called = call_choice(review)["calledWorkers"]["trial"];
    EXPECT_EQ(called["installed"], false);
    EXPECT_TRUE(called["workerName"].is_null());
    EXPECT_EQ(called["title"], "Keep the first listings 2");
    EXPECT_EQ(refusal("preview_library_update", {{"trialWorkerId", trial},
                                                 {"reviewedDigest", review["digest"]},
                                                 {"choices", {{"node:call-1", "trial"}}}}),
              "This task is not installed locally. Restore or install it before using its callable versions.");
    // Keeping the original's call of its own child is still possible.
    EXPECT_EQ(ok("preview_library_update",
                 {{"trialWorkerId", trial}, {"reviewedDigest", review["digest"]}, {"choices", json::object()}})
                  ["enabledActions"],
              1);
}

// The original's child deleted through the commands: its versions are kept, so the
// base the original was installed from is still read, the original's side says the task
// is gone, and only the trial's call, whose child is installed, can be adopted.
TEST_F(BundleAdoptionTest, TheOriginalsDeletedChildIsShownAsRemovedAndOnlyTheTrialsCallIsAdopted) {
    std::string original_child = called_child(original);
    ok("delete_worker", {{"id", original_child}});
    json review = ok("review_library_adoption", {{"trialWorkerId", trial}});
    json choice = call_choice(review);
    json called = choice["calledWorkers"]["original"];
    EXPECT_EQ(called["pin"]["taskId"], original_child);
    EXPECT_EQ(called["installed"], false);
    EXPECT_TRUE(called["workerName"].is_null());
    EXPECT_TRUE(called["profile"].is_null());
    EXPECT_EQ(called["number"], 1);
    EXPECT_EQ(called["title"], "Keep the first listings");
    EXPECT_EQ(choice["calledWorkers"]["trial"]["installed"], true);
    EXPECT_TRUE(review["calledVersions"].contains(called["pin"]["digest"].get<std::string>()));

    json keep_original = {{"trialWorkerId", trial}, {"reviewedDigest", review["digest"]}, {"choices", json::object()}};
    EXPECT_EQ(refusal("preview_library_update", keep_original),
              "This task is not installed locally. Restore or install it before using its callable versions.");
    EXPECT_EQ(refusal("adopt_library_update", keep_original),
              "This task is not installed locally. Restore or install it before using its callable versions.");
    EXPECT_EQ(called_child(original), original_child);

    json take_trial = {
        {"trialWorkerId", trial}, {"reviewedDigest", review["digest"]}, {"choices", {{"node:call-1", "trial"}}}};
    EXPECT_EQ(ok("preview_library_update", take_trial)["enabledActions"], 1);
    ok("adopt_library_update", take_trial);
    EXPECT_EQ(called_child(original), called_child(trial));
}

}  // namespace
}  // namespace tovik::marketplace::testing
