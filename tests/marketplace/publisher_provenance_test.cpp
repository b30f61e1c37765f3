// Which workers keep a marketplace publisher's licence, as migration 55 settles it on a
// store from before it: the publisher's own installations, the legacy holds filled from
// marketplace installation activity, the private releases of either restricted, the
// savepoint undone on failure, and a second run that changes nothing.

#include "marketplace/signed_downloads/publisher_provenance.h"

#include <gtest/gtest.h>

#include "marketplace/library_publishing.h"
#include "marketplace/signed_installation_store.h"
#include "store/app_tables/library_installations.h"
#include "store/sqlite/query.h"
#include "workers/definition/worker_queries.h"

namespace tovik::marketplace {
namespace {

// Compared with the error text exactly, including the typographic apostrophe, for every kind of
// publisher worker.
const char* const k_restricted_sentence =
    "This Worker retains its publisher\u2019s license. Open the original marketplace release to review or install it.";

// Besides w1 (installed from the signed release hosted:pkg1) and the ordinary w2: w3
// installed from the marketplace before installations were recorded, w4 installed from a
// private release of this library, and w5 a child of a signed bundle installed with w1.
class PublisherProvenanceTest : public testing::SignedInstallationStore {
protected:
    // The order matters: the traces of migration 55 are removed first, and the activity,
    // installations and packages are added afterwards, so the step later meets them as existing
    // rows of an older store.
    void SetUp() override {
        SignedInstallationStore::SetUp();
        for (const char* worker : {"w3", "w4", "w5"})
            sql("INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES (?1, 'Task', 'Reads', 1, 1)",
                worker);
        forget_provenance();
        // Worker w3 has two install events, a readable one at 700 and a later one whose metadata
        // is not JSON. The step must take its hold from the first, giving w3:market-7:3:700, and
        // must not fail on the second.
        add_install_activity("a1", "w3", R"({"marketplacePackageId":"market-7","marketplacePackageVersion":3})", 700);
        add_install_activity("a2", "w3", "not json", 900);
        // Worker w4 has an install event as well, but its package is a private release of this
        // library made from w2, so the step must give it no hold.
        add_install_activity("a3", "w4", R"({"marketplacePackageId":"mine","marketplacePackageVersion":1})", 800);
        add_package("mine", "private", "active", "w2");
        sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, installed_at) "
            "VALUES ('w4', 'mine', 1, 800)");
        // Ties w5 to w1's signed installation; w5 has no install event or installation row here,
        // so this link alone makes it a publisher worker.
        sql("INSERT INTO marketplace_signed_bundle_members VALUES ('w1','hosted:pkg1',1,'pd','child-1','w5','v1',"
            "'cd',1)");
        // Every worker gets an active private copy, so the statuses afterwards show which workers
        // the step counted as the publisher's.
        for (const char* worker : {"w1", "w2", "w3", "w4", "w5"})
            add_package(std::string("copy-of-") + worker, "private", "active", worker);
        // A deleted copy of a publisher worker, which the step must not turn into a restricted
        // one.
        add_package("removed-copy-of-w1", "private", "deleted", "w1");
    }

    // The store as a build before migration 55 left it.
    void forget_provenance() {
        // Removes what the step creates together with its migration record; with the record left
        // in place the step would do nothing. The drops have no IF EXISTS, so they need a store
        // where the step has already run.
        execute("DROP VIEW marketplace_publisher_workers; DROP TABLE marketplace_legacy_worker_holds;"
                "DROP INDEX marketplace_install_activity; DELETE FROM tovik_schema_migrations WHERE version=55;");
    }

    // The metadata is stored exactly as given, which lets a test record text that is not JSON.
    void add_install_activity(const char* id, const char* worker, const char* metadata, int64_t at) {
        sql("INSERT INTO activity_events (id, worker_id, event_type, message, metadata_json, created_at) "
            "VALUES (?1, ?2, 'marketplace_task_installed', 'Installed.', ?3, ?4)",
            id, worker, metadata, at);
    }

    // The fixed updated_at of 42 makes any later touch of the time visible in statuses.
    void add_package(const std::string& id, const char* visibility, const char* status, const char* worker) {
        sql("INSERT INTO task_marketplace_packages (id, version, visibility, category, name, summary, status, "
            "package_json, source_worker_id, created_at, updated_at) VALUES (?1, 1, ?2, 'Research', 'Copy', "
            "'Reads', ?3, '{}', ?4, 1, 42)",
            id, visibility, status, worker);
    }

    // Lists each package as id=status@updated_at in id order, so one comparison checks every row.
    // The signed release stored by the base fixture is left out.
    std::string statuses() {
        store::Statement statement = MUST(db.prepare(
            "SELECT group_concat(id || '=' || status || '@' || updated_at, ' ') FROM "
            "(SELECT id, status, updated_at FROM task_marketplace_packages WHERE id <> 'hosted:pkg1' ORDER BY id)"));
        MUST(statement.step());
        return MUST(statement.row().text(0));
    }

    int64_t count(const char* query) { return MUST(store::query_integer(db, query)); }
};

// The first run does the whole step; the second finds it recorded and must leave rows changed
// since then as they are.
TEST_F(PublisherProvenanceTest, AnOlderStoreGetsItsHoldsAndRestrictedReleasesOnce) {
    MUST(apply_library_publisher_provenance(db));
    // Autocommit is on again, so the step has left no savepoint open on the connection.
    EXPECT_TRUE(db.is_autocommit());
    EXPECT_EQ(text("SELECT group_concat(worker_id || ':' || package_id || ':' || package_version || ':' || "
                   "installed_at) FROM marketplace_legacy_worker_holds"),
              "w3:market-7:3:700");
    EXPECT_EQ(text("SELECT name FROM tovik_schema_migrations WHERE version=55"), "library_publisher_provenance");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name='marketplace_install_activity' AND type='index'"), 1);

    // There are three ways to be a publisher's worker: the signed installation (w1), the legacy
    // hold (w3) and bundle membership (w5). The ordinary w2 and w4, installed from the user's own
    // release, are not.
    struct Case {
        const char* worker;
        bool publishers;
    } cases[] = {{"w1", true}, {"w2", false}, {"w3", true}, {"w4", false}, {"w5", true}};
    for (const Case& c : cases)
        EXPECT_EQ(MUST(store::is_marketplace_publisher_worker(db, c.worker)), c.publishers) << c.worker;
    // Only the active private copies of publisher workers are restricted, and they keep
    // their place in the library's order.
    EXPECT_EQ(statuses(),
              "copy-of-w1=publisher_restricted@42 copy-of-w2=active@42 copy-of-w3=publisher_restricted@42 "
              "copy-of-w4=active@42 copy-of-w5=publisher_restricted@42 mine=active@42 "
              "removed-copy-of-w1=deleted@42");

    // Once recorded, the step leaves later rows alone.
    sql("UPDATE task_marketplace_packages SET status='active' WHERE id='copy-of-w3'");
    // A new install event and a reactivated copy are both things a repeated run might act on; the
    // hold count must stay 1 and the copy must stay active.
    add_install_activity("a5", "w2", "{}", 1000);
    MUST(apply_library_publisher_provenance(db));
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketplace_legacy_worker_holds"), 1);
    EXPECT_EQ(text("SELECT status FROM task_marketplace_packages WHERE id='copy-of-w3'"), "active");
}

// The trigger blocks updates of packages, which is how the step restricts releases, so the failure
// has to take back the index, view and holds table as well.
TEST_F(PublisherProvenanceTest, AFailureUndoesTheWholeStepAndALaterRunCompletesIt) {
    execute("CREATE TRIGGER packages_held BEFORE UPDATE ON task_marketplace_packages "
            "BEGIN SELECT RAISE(ABORT, 'The library is held'); END;");
    EXPECT_EQ(apply_library_publisher_provenance(db).error(), "The library is held");
    EXPECT_TRUE(db.is_autocommit());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('marketplace_install_activity',"
                    "'marketplace_publisher_workers','marketplace_legacy_worker_holds')"),
              0);
    // Without a migration record the step still counts as not done, so the later run is not
    // skipped.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tovik_schema_migrations WHERE version=55"), 0);

    execute("DROP TRIGGER packages_held");
    MUST(apply_library_publisher_provenance(db));
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketplace_legacy_worker_holds"), 1);
    EXPECT_EQ(text("SELECT status FROM task_marketplace_packages WHERE id='copy-of-w3'"), "publisher_restricted");
}

// Publishing is refused for each of the three kinds of publisher worker, not only for the one with
// a signed installation.
TEST_F(PublisherProvenanceTest, APublisherWorkerIsNotPublishedAsTheUsersOwn) {
    MUST(apply_library_publisher_provenance(db));
    for (const char* worker : {"w1", "w3", "w5"}) {
        records::Worker summary = MUST(workers::query_worker_summary(db, worker)).value();
        EXPECT_EQ(build_release_source(db, summary, std::nullopt).error(), k_restricted_sentence) << worker;
    }
    // The counterpart: w2, with a public website in its steps, must still give a release source,
    // so the refusal depends on where a worker came from.
    sql("UPDATE worker_steps SET config_json='{\"url\":\"https://example.com/\"}' WHERE worker_id='w2'");
    records::Worker own = MUST(workers::query_worker_summary(db, "w2")).value();
    auto source = build_release_source(db, own, std::nullopt);
    EXPECT_TRUE(source) << source.error();
}

}  // namespace
}  // namespace tovik::marketplace
