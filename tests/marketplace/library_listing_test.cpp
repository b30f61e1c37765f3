// The task library as its page lists it, and removing a release from it, through the
// dispatcher.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marketplace/library_commands_fixture.h"
#include "workers/templates/templates.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

// The starter count is read from the same function the command is compared with, so the test holds
// when starters are added. It also serves as the offset of the first stored release in the
// listing.
TEST_F(LibraryCommandsTest, ListsTheStartersThenTheStoredReleasesNewestFirst) {
    size_t starters = workers::list_template_plan_definitions().size();
    json empty = ok("list_task_marketplace", json::object());
    ASSERT_EQ(empty.size(), starters);
    EXPECT_TRUE(empty[0]["id"].get<std::string>().starts_with("starter:"));
    EXPECT_EQ(empty[0]["entryKind"], "starter");
    EXPECT_EQ(empty[0]["visibility"], "bundled");
    EXPECT_EQ(empty[0]["author"], "Tovik");
    EXPECT_EQ(empty[0]["createdAt"], 0);

    records::PortableMarketplaceTask task = deals_task();
    task.description = "Sign in first.";
    // The last arguments, 40, 30, 20 and 10, fall in the order the entries are expected. "gone"
    // has the highest, 50, so it would stand first among the stored releases if deleted ones were
    // listed.
    add_release("private", 1, records::serialize_portable_marketplace_task(task), "active", "private", 40);
    // This text is cut off in the middle of an object. The entry is still expected in the listing,
    // as incompatible with no steps, so one unreadable package does not fail the whole page.
    add_release("broken", 1, "{\"name\":", "active", "private", 30);
    add_release("restricted", 1, "{}", "publisher_restricted", "private", 20);
    add_release("downloaded", 2, records::serialize_portable_marketplace_task(deals_task()), "active", "downloaded", 10);
    add_release("gone", 1, records::serialize_portable_marketplace_task(deals_task()), "deleted", "private", 50);

    // The entries keep their declared key order, as the page receives them.
    std::string answer = call("list_task_marketplace", json::object());
    // The order is checked on the raw answer because nlohmann::json sorts object keys: once
    // parsed, "id" would come before "setupNotes" whatever the command wrote.
    EXPECT_TRUE(answer.starts_with("ok:[{\"setupNotes\":null,\"id\":\"starter:")) << answer.substr(0, 80);
    // Skips the three characters of "ok:" that call puts before the JSON.
    json entries = json::parse(answer.substr(3));
    // Five releases were added and the deleted one is left out, hence four after the starters.
    ASSERT_EQ(entries.size(), starters + 4);
    struct Expected {
        const char* id;
        const char* status;
        // Held as json so that a row can expect either a string or null.
        json setup_notes;
        int steps;
    };
    const Expected expected[] = {{"private", "active", "Sign in first.", 2},
                                 {"broken", "incompatible", nullptr, 0},
                                 {"restricted", "publisher_restricted", nullptr, 0},
                                 {"downloaded", "active", nullptr, 2}};
    for (size_t i = 0; i < 4; ++i) {
        const json& entry = entries[starters + i];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(entry["id"], expected[i].id);
        EXPECT_EQ(entry["status"], expected[i].status);
        EXPECT_EQ(entry["setupNotes"], expected[i].setup_notes);
        EXPECT_EQ(entry["stepCount"], expected[i].steps);
        // A downloaded release has the entry kind "private" too; its visibility, checked after the
        // loop, is what tells it apart.
        EXPECT_EQ(entry["entryKind"], "private");
    }
    EXPECT_EQ(entries[starters + 3]["visibility"], "downloaded");
}

TEST_F(LibraryCommandsTest, RemovingMarksTheReleaseDeletedAndLeavesItsInstallations) {
    std::string digest = add_release("pkg", 1, deals_task());
    json installed = install("pkg", 1, digest);
    EXPECT_TRUE(ok("remove_marketplace_task", {{"id", "pkg"}, {"version", 1}}).is_null());
    EXPECT_EQ(text("SELECT status FROM task_marketplace_packages WHERE id='pkg'"), "deleted");
    // Removing again succeeds; the installed task and its record stay.
    EXPECT_TRUE(ok("remove_marketplace_task", {{"id", "pkg"}, {"version", 1}}).is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_library_installations WHERE worker_id=?1",
                    installed["worker"]["id"].get<std::string>()),
              1);
    // The deleted release was the one stored entry, so the listing is back to the starters alone.
    EXPECT_EQ(ok("list_task_marketplace", json::object()).size(), workers::list_template_plan_definitions().size());

    // Version 2 was never added. The refusal shows that removal goes by ID and version together,
    // and that a missing release is not treated like one already deleted, which succeeds.
    EXPECT_EQ(refusal("remove_marketplace_task", {{"id", "pkg"}, {"version", 2}}),
              "Only tasks in your private library can be removed.");
    // A negative version fails while the arguments are read, before the library rule above
    // applies. The expected text is exactly 54 characters long and ends inside the command name,
    // so the rest of the message is left unchecked.
    EXPECT_EQ(refusal("remove_marketplace_task", {{"id", "pkg"}, {"version", -1}}).substr(0, 54),
              "invalid args `version` for command `remove_marketplace");
    // A deleted release is no longer there to review or install.
    EXPECT_EQ(refusal("get_marketplace_release", {{"packageId", "pkg"}, {"version", 1}}),
              "This library release is no longer available.");
}

}  // namespace
}  // namespace tovik::marketplace::testing
