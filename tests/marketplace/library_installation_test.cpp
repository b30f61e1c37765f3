// Installing a library release as a new draft task through the dispatcher: the copies'
// names, what one installation leaves in the store, and the releases that are refused
// with the store left exactly as it was.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marketplace/library_commands_fixture.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

// Installs one release three times. Each round relies on the tasks left by the earlier ones,
// because the number in a new name depends on the names already taken: the first has none and the
// second starts at 2.
TEST_F(LibraryCommandsTest, EachInstallationIsANewDraftNumberedAfterTheFirst) {
    std::string digest = add_release("pkg", 1, deals_task());
    const char* names[] = {"Watch deals", "Watch deals 2", "Watch deals 3"};
    for (const char* name : names) {
        // The same digest serves all three rounds; installing does not use up the release.
        json detail = install("pkg", 1, digest);
        SCOPED_TRACE(name);
        const std::string worker = detail["worker"]["id"].get<std::string>();
        EXPECT_EQ(detail["worker"]["name"], name);
        EXPECT_EQ(detail["worker"]["status"], "draft");
        EXPECT_EQ(detail["worker"]["scheduleType"], "manual");
        EXPECT_EQ(detail["libraryOrigin"]["packageVersion"], 1);
        // The installation remembers the digest the user reviewed.
        EXPECT_EQ(text("SELECT reviewed_digest FROM task_library_installations WHERE worker_id=?1", worker), digest);
        // The task itself is a draft, yet its first plan version is active from the start.
        EXPECT_EQ(text("SELECT source FROM responsibility_plan_versions WHERE worker_id=?1 AND version_number=1 "
                       "AND status='active'",
                       worker),
                  "marketplace_install");
        // Both actions of the release arrive enabled.
        EXPECT_EQ(count("SELECT COUNT(*) FROM worker_steps WHERE worker_id=?1 AND is_enabled=1", worker), 2);
        // Filtered by worker because each round adds an event of its own. The metadata is compared
        // as exact text, with its keys in alphabetical order and no spaces, and this release asks
        // for no setup.
        EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE worker_id=?1 AND "
                       "event_type='marketplace_task_installed'",
                       worker),
                  R"({"marketplacePackageId":"pkg","marketplacePackageVersion":1,"setupRequirements":[]})");
    }
}

// Sends requests for a sound release whose version or digest does not match what is in the
// library.
TEST_F(LibraryCommandsTest, AnInstallationTheUserDidNotReviewIsRefused) {
    std::string digest = add_release("pkg", 1, deals_task());
    // The same digest value with its letters in upper case; it is refused because the comparison
    // is by exact text.
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        json body;
        std::string refusal;
    };
    // Version 2 was never added, so it is refused as unavailable even with a digest that belongs
    // to version 1. The request without a digest fails on its arguments, and its message names
    // both the key and the command.
    const Case cases[] = {
        {"digest in upper case", {{"packageId", "pkg"}, {"version", 1}, {"reviewedDigest", upper}},
         "This release changed since you reviewed it. Open its details again before installing."},
        {"another version", {{"packageId", "pkg"}, {"version", 2}, {"reviewedDigest", digest}},
         "This library release is no longer available."},
        {"no digest", {{"packageId", "pkg"}, {"version", 1}},
         "invalid args `reviewedDigest` for command `install_marketplace_task`: command install_marketplace_task "
         "missing required key reviewedDigest"},
    };
    // Taken once for all cases: as none of them may write, the state has to hold through the whole
    // loop.
    std::string before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("install_marketplace_task", c.body), c.refusal);
    }
    EXPECT_EQ(dump(), before);
}

// Releases that reached the library from outside (an edited store, an imported file) and
// must not become tasks: each refusal names what is wrong, and nothing is written.
TEST_F(LibraryCommandsTest, HostileReleasesAreRefusedWithTheStoreUnchanged) {
    // Starts from the valid task and applies a single change, so the refusal can be put down to
    // that change. It works on the JSON rather than the record, which allows edits the record type
    // would not hold.
    auto with = [](auto change) {
        json value = records::portable_marketplace_task_to_value(deals_task());
        change(value);
        return value.dump();
    };
    // These messages are shared by several cases, since different causes are answered with the
    // same words.
    constexpr const char* private_reference =
        "This release contains a private reference or secret and cannot be installed.";
    constexpr const char* public_only =
        "Declared website permissions require public addresses, without local or private destinations.";
    constexpr const char* format = "A task package must use the current format and contain 1 to 200 actions.";
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;
        // Set for the one case whose package is valid; there only the digest sent is wrong.
        bool reviewed_other_text = false;
    };
    // The first three cases put the private content in different places: under a telling key in an
    // action's settings, as the value of the ordinary "selector" key, and in the task's
    // description outside any action. The three address cases use a loopback address, a private
    // network address and a local name.
    const Case cases[] = {
        {"secret in a step's settings", with([](json& v) { v["steps"][1]["config"]["apiKey"] = "abc123"; }),
         private_reference},
        {"credential in a value",
         with([](json& v) { v["steps"][1]["config"]["selector"] = "Bearer eyJhbGciOi"; }), private_reference},
        {"local file reference", with([](json& v) { v["description"] = "Read file:///home/me/prices.csv"; }),
         private_reference},
        {"loopback address", with([](json& v) { v["steps"][0]["config"]["url"] = "http://127.0.0.1:8080/admin"; }),
         public_only},
        {"private address", with([](json& v) { v["steps"][0]["config"]["url"] = "http://192.168.1.1/"; }),
         public_only},
        {"local name", with([](json& v) { v["steps"][0]["config"]["url"] = "http://router.local/"; }), public_only},
        {"changed since review", records::serialize_portable_marketplace_task(deals_task()),
         "This release changed since you reviewed it. Open its details again before installing.", true},
        {"wrong format tag", with([](json& v) { v["schemaVersion"] = 2; }), format},
        {"oversize", with([](json& v) {
             // Adds 199 actions, i from 2 to 200, to the two already there, which makes 201, one
             // above the limit of 200. Positions and ids continue without duplicates, so the count
             // is the only thing wrong, and the added actions are disabled, so disabled ones count
             // as well.
             for (int i = 2; i <= 200; ++i)
                 v["steps"].push_back({{"portableId", "wait-" + std::to_string(i)},
                                       {"position", i},
                                       {"stepType", "wait"},
                                       {"label", "Wait"},
                                       {"config", json::object()},
                                       {"enabled", false}});
         }),
         format},
        {"duplicate action name", with([](json& v) { v["steps"][1]["portableId"] = "open"; }),
         "The task package has missing or duplicate action identities."},
        {"not JSON", "{\"schemaVersion\":1,", "This library release is unreadable."},
        {"not a task", R"({"name":"Watch deals"})", "This release uses an unsupported format."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a package id of its own, hostile-1, hostile-2 and so on, because the
        // earlier cases' releases stay in the library.
        std::string id = "hostile-" + std::to_string(++n);
        // The digest matches the stored text, whatever that text is, so these cases get past the
        // check for a changed release and are refused for their contents.
        std::string digest = add_release(id, 1, c.text);
        // One added space is enough for a digest that no longer matches, as if the user had
        // reviewed another text.
        if (c.reviewed_other_text)
            digest = support::sha256_hex(c.text + " ");
        // Taken after the release was added, as that row is itself a change to the store.
        std::string before = dump();
        EXPECT_EQ(refusal("install_marketplace_task", {{"packageId", id}, {"version", 1}, {"reviewedDigest", digest}}),
                  c.refusal);
        // A refusal must leave no partial task behind: no worker, step, plan or event row.
        EXPECT_EQ(dump(), before);
    }
}

}  // namespace
}  // namespace tovik::marketplace::testing
