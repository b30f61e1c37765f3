// The signed bundle membership written when a bundle release installs its children: only
// for hosted releases, one row per installed child and the installation's activity; and
// the membership as a member's task page reads it.

#include "marketplace/signed_downloads/signed_bundle_members.h"

#include <gtest/gtest.h>

#include "marketplace/signed_installation_store.h"
#include "store/app_tables/library_installations.h"
#include "store/sqlite/query.h"

namespace tovik::marketplace {
namespace {

class SignedBundleMembersTest : public testing::SignedInstallationStore {
protected:
    int64_t count(const char* query) { return MUST(store::query_integer(db, query)); }
};

TEST_F(SignedBundleMembersTest, OnlyAHostedReleaseRecordsItsChildren) {
    const library::InstalledChildren children = {
        {"child-1", records::CallableVersionPin{"w2", "v1", std::string(64, 'a')}},
        {"child-2", records::CallableVersionPin{"w2", "v2", std::string(64, 'b')}},
    };
    MUST(write_signed_bundle_members(db, "w1", "private-pkg", 1, "payload", children));
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketplace_signed_bundle_members"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE message='Installed a signed bundled Worker.'"), 0);

    MUST(write_signed_bundle_members(db, "w1", "hosted:pkg1", 1, "payload", children));
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketplace_signed_bundle_members WHERE parent_worker_id='w1' AND "
                    "package_digest='payload' AND child_task='w2'"),
              2);
    EXPECT_EQ(text("SELECT child_version FROM marketplace_signed_bundle_members WHERE member_id='child-2'"), "v2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE worker_id='w1' AND "
                    "event_type='marketplace_task_installed' AND message='Installed a signed bundled Worker.'"),
              1);
}

TEST_F(SignedBundleMembersTest, AMemberReadsItsBundleVersionNameLicenceAndParent) {
    EXPECT_TRUE(MUST(store::load_worker_bundle_membership(db, "w2")).is_null());
    MUST(write_signed_bundle_members(db, "w1", "hosted:pkg1", 1, "payload",
                                     {{"child-1", records::CallableVersionPin{"w2", "v1", std::string(64, 'a')}}}));
    EXPECT_EQ(MUST(store::load_worker_bundle_membership(db, "w2")),
              (nlohmann::json{{"packageVersion", 1}, {"packageName", "Watch"}, {"parentWorkerId", "w1"},
                              {"license", maker.license}}));
    // The parent is no member of its own bundle.
    EXPECT_TRUE(MUST(store::load_worker_bundle_membership(db, "w1")).is_null());
}

}  // namespace
}  // namespace tovik::marketplace
