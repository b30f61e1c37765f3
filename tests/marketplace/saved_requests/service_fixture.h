#pragma once
// The creator, moderation and journal commands against the loopback stand-in: a migrated
// store in a data folder of its own, a saved session of acct-1, and the account the
// stand-in answers for "/v1/me" chosen per test.

#include <filesystem>
#include <optional>
#include <string>

#include "marketplace/creator/commands.h"
#include "marketplace/hosted_fixture.h"
#include "marketplace/journal/commands.h"
#include "marketplace/library_commands_fixture.h"
#include "marketplace/moderation/commands.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "support/crypto.h"

namespace tovik::marketplace::testing {

using hosted::testing::json_reply;
using hosted::testing::StandInService;

inline const std::string k_terms = "Share only what you made.";

// The "/v1/me" answer of acct-1 (or `id`).
inline std::string me_json(bool moderator, const std::optional<std::string>& accepted_digest = std::nullopt,
                           const std::string& id = "acct-1", const std::string& name = "Ada") {
    // Flag and digest come from the same optional, so they cannot disagree: without a digest the
    // answer holds false and null.
    return nlohmann::json{{"id", id},
                          {"displayName", name},
                          {"creatorPolicyAccepted", accepted_digest.has_value()},
                          {"creatorPolicyDigest", accepted_digest ? nlohmann::json(*accepted_digest) : nullptr},
                          {"moderator", moderator}}
        .dump();
}

inline nlohmann::json policy_document(const std::string& terms = k_terms) {
    return {{"creatorPolicy", terms},
            {"creatorPolicyDigest", support::sha256_hex(terms)},
            {"commerce", "free_releases_only"},
            {"signedPacks", true},
            {"sandboxCheckout", true}};
}

class MarketplaceWorkTest : public hosted::testing::HostedClientTest {
protected:
    tovik::testing::TempFolder data;
    // Must stay declared below data, whose path is read while this member is initialised.
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", data.path().string()};

    void SetUp() override {
        HostedClientTest::SetUp();
        // store::open_database() takes no path, so this location has to be the one it derives from
        // XDG_DATA_HOME.
        std::filesystem::path path = data.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        creator::register_commands(table);
        journal::register_commands(table);
        moderation::register_commands(table);
        save_session(3000);
    }

    void answer_me(bool moderator, const std::optional<std::string>& accepted_digest = std::nullopt,
                   const std::string& name = "Ada") {
        // A later call replaces the earlier answer, which lets a test change the account halfway
        // through.
        service.on("GET", "/v1/me", {json_reply(me_json(moderator, accepted_digest, "acct-1", name))});
    }

    template <class... Args>
    void sql(const std::string& text, const Args&... args) {
        store::Database db = MUST(store::open_database());
        MUST(store::execute(db, text, args...));
    }
    template <class... Args>
    int64_t count(const std::string& query, const Args&... args) {
        store::Database db = MUST(store::open_database());
        return MUST(store::query_integer(db, query, args...));
    }
    int writes_to(const std::string& target) { return requests_to("POST", target); }
};

}  // namespace tovik::marketplace::testing
