/*
 * Gives a test a database with the current schema and writes saved marketplace requests straight
 * into its tables, without a client or a service. A row whose response_json is NULL is a request
 * still waiting for its answer; a filled one has been answered. Both helpers insert through one
 * checked statement runner, so a schema change that breaks an insert shows up as a test failure.
 */
#pragma once
// A migrated store in a folder of its own for the hosted marketplace's saved requests, with
// helpers that put saved submissions and decisions into it as the sending commands leave them.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "store/migrated_store.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::marketplace::testing {

// The failure's text, or the empty text for a success.
template <class R>
std::string error_of(const R& result) {
    return result ? std::string() : std::string(result.error());
}

// Pads to the 64 characters of a request key, so hex_key(12) is 62 zeros followed by "12". Keys
// sort in the order of their numbers; n must not be negative, as its sign would end up in the key.
inline std::string hex_key(int n) {
    std::string digits = std::to_string(n);
    return std::string(64 - digits.size(), '0') + digits;
}

class HostedStore : public ::testing::Test {
protected:
    // Must be declared before db: it is built first, and it is destroyed last, after the database
    // inside it has closed.
    tovik::testing::TempFolder folder;
    store::Database db = tovik::testing::create_current_database(folder / "tovik.sqlite");

    template <class... Args>
    void sql(const std::string& statement, const Args&... args) {
        // ASSERT_TRUE leaves this helper alone, not the calling test, which goes on after a failed
        // statement.
        auto done = store::execute(db, statement, args...);
        ASSERT_TRUE(done) << done.error();
    }

    void add_submission(const std::string& key, int64_t created_at, bool answered,
                        const std::string& connection = "c1", const std::string& account = "a1",
                        const std::string& package = "pkg", int64_t version = -1) {
        nlohmann::json request = {{"license", "MIT"}, {"packageJson", R"({"name":"Watch deals"})"}};
        // Without a version, created_at serves as one: a row made at 5 is version 5, so rows with
        // different times also differ in version.
        sql("INSERT INTO task_marketplace_submissions(connection_id,account_id,package_id,package_version,request_key,"
            "request_digest,input_json,request_json,response_json,created_at) VALUES(?1,?2,?3,?4,?5,'d0',"
            "'{\"localVersion\":1}',?6,?7,?8)",
            connection, account, package, version < 0 ? created_at : version, key, request.dump(),
            answered ? std::string(R"({"id":"r1"})") : std::string(), created_at);
        // The insert binds text, and an empty text is not NULL, so a waiting row needs this second
        // statement.
        if (!answered)
            sql("UPDATE task_marketplace_submissions SET response_json=NULL WHERE request_key=?1", key);
    }

    void add_decision(const std::string& key, int64_t created_at, bool answered, const std::string& account = "a1") {
        // The key is bound as target_id too, so decisions with different keys concern different
        // items.
        sql("INSERT INTO task_marketplace_review_requests(request_key,connection_id,account_id,target_id,kind,"
            "expected_status,input_json,body_json,response_json,created_at) VALUES(?1,'c1',?2,?1,'release','pending',"
            "'{\"kind\":\"release\"}','{}',NULL,?3)",
            key, account, created_at);
        if (answered)
            sql("UPDATE task_marketplace_review_requests SET response_json='{\"status\":\"approved\"}' "
                "WHERE request_key=?1",
                key);
    }
};

}  // namespace tovik::marketplace::testing
