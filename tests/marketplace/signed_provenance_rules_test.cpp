// The store's own guards on signed provenance: an installation from a hosted, signed or
// downloaded release and an original signed receipt cannot be changed or removed while
// they still vouch for a task, and the writes the program makes to those rows still pass.

#include <gtest/gtest.h>

#include "marketplace/library_plan_updates.h"
#include "store/upgraded_database.h"

namespace tovik::marketplace {
namespace {

class SignedProvenanceRulesTest : public tovik::testing::UpgradedDatabaseTest {
protected:
    // Tasks installed from: a hosted release (w-hosted), a release with a signed receipt
    // but a local id (w-receipt), a downloaded release (w-down) and a private release of
    // the user's own (w-own). Each release version has its package row.
    void SetUp() override {
        execute(R"sql(
INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES
    ('w-hosted','Hosted','p',1,1),('w-receipt','Receipt','p',1,1),('w-down','Down','p',1,1),('w-own','Own','p',1,1);
INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,package_json,created_at,updated_at)
VALUES ('hosted:pkg',1,'downloaded','c','n','s','{}',1,1),('signed',1,'private','c','n','s','{}',1,1),
       ('down',1,'downloaded','c','n','s','{}',1,1),('own',1,'private','c','n','s','{}',1,1),
       ('own',2,'private','c','n','s','{}',1,1),('spare',1,'downloaded','c','n','s','{}',1,1);
INSERT INTO task_marketplace_signed_receipts(package_id,package_version,signed_json,review_digest,
    accepted_license_digest,imported_at,imported_worker_id)
VALUES ('hosted:pkg',1,'{}','rd','ld',1,NULL),('signed',1,'{}','rd','ld',1,NULL),('spare',1,'{}','rd','ld',1,NULL);
INSERT INTO task_library_installations(worker_id,package_id,package_version,reviewed_digest,installed_at)
VALUES ('w-hosted','hosted:pkg',1,'d1',1),('w-receipt','signed',1,'d1',1),('w-down','down',1,'d1',1),
       ('w-own','own',1,'d1',1);
INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,created_at)
VALUES ('pv-own','w-own',2,'draft','{}',2);
)sql");
    }

    std::string error_of(const std::string& statement) {
        auto done = db.execute_batch(statement);
        return done ? "" : done.error();
    }

    std::string text(const std::string& query) {
        store::Statement statement = MUST(db.prepare(query));
        if (!MUST(statement.step()))
            return "no row";
        return MUST(statement.row().optional_text(0)).value_or("null");
    }
};

TEST_F(SignedProvenanceRulesTest, GuardedChangesAreRefusedWithTheirSentences) {
    constexpr const char* immutable = "Signed installation provenance is immutable";
    constexpr const char* retained = "Signed installation provenance cannot be removed while its task exists";
    constexpr const char* receipt_immutable = "Original signed marketplace receipts are immutable";
    constexpr const char* receipt_retained = "An installed release retains its original signed receipt";
    struct Case {
        const char* name;
        const char* sql;
        const char* error;
    } const cases[] = {
        {"moving a hosted installation", "UPDATE task_library_installations SET package_version=2 WHERE worker_id='w-hosted'",
         immutable},
        {"renaming a hosted installation away from its prefix",
         "UPDATE task_library_installations SET package_id='own' WHERE worker_id='w-hosted'", immutable},
        {"changing an installation whose release has a receipt",
         "UPDATE task_library_installations SET reviewed_digest='x' WHERE worker_id='w-receipt'", immutable},
        {"changing an installation of a downloaded release",
         "UPDATE task_library_installations SET installed_at=9 WHERE worker_id='w-down'", immutable},
        {"removing a hosted installation", "DELETE FROM task_library_installations WHERE worker_id='w-hosted'", retained},
        {"removing an installation whose release has a receipt",
         "DELETE FROM task_library_installations WHERE worker_id='w-receipt'", retained},
        {"removing an installation of a downloaded release",
         "DELETE FROM task_library_installations WHERE worker_id='w-down'", retained},
        {"changing the signed text", "UPDATE task_marketplace_signed_receipts SET signed_json='[]' WHERE package_id='spare'",
         receipt_immutable},
        {"changing the review digest",
         "UPDATE task_marketplace_signed_receipts SET review_digest='x' WHERE package_id='spare'", receipt_immutable},
        {"changing the license digest",
         "UPDATE task_marketplace_signed_receipts SET accepted_license_digest='x' WHERE package_id='spare'",
         receipt_immutable},
        {"changing the import time", "UPDATE task_marketplace_signed_receipts SET imported_at=9 WHERE package_id='spare'",
         receipt_immutable},
        {"moving a receipt to another version",
         "UPDATE task_marketplace_signed_receipts SET package_version=2 WHERE package_id='spare'", receipt_immutable},
        {"removing the receipt of an installed release",
         "DELETE FROM task_marketplace_signed_receipts WHERE package_id='signed'", receipt_retained},
        {"removing the receipt of an installed hosted release",
         "DELETE FROM task_marketplace_signed_receipts WHERE package_id='hosted:pkg'", receipt_retained},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.sql), c.error);
    }
    EXPECT_EQ(text("SELECT group_concat(worker_id || ':' || package_id || ':' || package_version || ':' || "
                   "reviewed_digest, ' ') FROM (SELECT * FROM task_library_installations ORDER BY worker_id)"),
              "w-down:down:1:d1 w-hosted:hosted:pkg:1:d1 w-own:own:1:d1 w-receipt:signed:1:d1");
}

TEST_F(SignedProvenanceRulesTest, TheProgramsOwnWritesStillPass) {
    // A library update moves the installation of the user's own private release.
    MUST(record_library_plan_update(db, "w-own", "pv-own", LibraryPlanUpdate{"own", 1, "d1", 2, "d2"}));
    EXPECT_EQ(text("SELECT package_version || ':' || reviewed_digest FROM task_library_installations "
                   "WHERE worker_id='w-own'"),
              "2:d2");
    struct Case {
        const char* name;
        const char* sql;
    } const cases[] = {
        // The import names the task it created on the receipt once the task exists.
        {"naming the imported task", "UPDATE task_marketplace_signed_receipts SET imported_worker_id='w-hosted' "
                                     "WHERE package_id='hosted:pkg'"},
        {"removing the receipt of a release nobody installed",
         "DELETE FROM task_marketplace_signed_receipts WHERE package_id='spare'"},
        {"removing an installation of the user's own release",
         "DELETE FROM task_library_installations WHERE worker_id='w-own'"},
        // Deleting a task takes its installation along and clears its name on the receipt.
        {"deleting an installed task", "DELETE FROM workers WHERE id='w-hosted'"},
        {"deleting a task installed from a downloaded release", "DELETE FROM workers WHERE id='w-down'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.sql), "");
    }
    EXPECT_EQ(text("SELECT COUNT(*) || '' FROM task_library_installations WHERE worker_id IN ('w-hosted','w-down')"),
              "0");
    EXPECT_EQ(text("SELECT imported_worker_id FROM task_marketplace_signed_receipts WHERE package_id='hosted:pkg'"),
              "null");
    // Once its task is gone the release is no longer installed, and its receipt may go.
    EXPECT_EQ(error_of("DELETE FROM task_marketplace_signed_receipts WHERE package_id='hosted:pkg'"), "");
}

}  // namespace
}  // namespace tovik::marketplace
