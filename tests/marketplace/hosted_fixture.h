/*
 * Runs the hosted marketplace commands against a local service and shows what they return, store
 * and request. SetUp installs the credential store, builds and installs a client from the
 * service's connection config, then fills the command table. A test seeds or reads the session
 * entry directly, sends commands through the table, and counts the requests that arrived. The
 * credential store and the client are handed to global install functions, so TearDown has to take
 * both out before the fixture's members are destroyed.
 */
#pragma once
// The hosted marketplace client pointed at the loopback stand-in: an in-memory credential
// store in place of the Secret Service, the client installed through the test-only hook,
// and the hosted commands called through the dispatcher, JSON in and JSON out.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "marketplace/hosted/commands.h"
#include "marketplace/hosted/connection_document.h"
#include "marketplace/hosted/marketplace_client.h"
#include "marketplace/hosted/request_path.h"
#include "marketplace/hosted/session_store.h"
#include "marketplace/hosted/transport.h"
#include "platform/credentials/memory_credential_store.h"
#include "platform/credentials/system_credential_store.h"
#include "records/engine/json_forms.h"
#include "stand_in_service.h"

namespace tovik::marketplace::hosted::testing {

using tovik::testing::json_reply;
using tovik::testing::StandInService;

// Shares its default id and display name with account_json, so a seeded session and a service
// reply describe the same account unless a test changes one.
inline records::Account sample_account(const std::string& id = "acct-1") {
    return {id, "Ada", true, std::nullopt, std::nullopt, false};
}

inline std::string account_json(const std::string& id = "acct-1", bool moderator = false) {
    return nlohmann::json{{"id", id},
                          {"displayName", "Ada"},
                          {"creatorPolicyAccepted", true},
                          {"creatorPolicyDigest", nullptr},
                          {"moderator", moderator}}
        .dump();
}

inline std::string token_json(const std::string& access, int expires_in = 3600,
                              const std::optional<std::string>& refresh = std::nullopt) {
    nlohmann::json value = {{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", expires_in}};
    // Without a refresh token the key is left out altogether, not written as null.
    if (refresh)
        value["refresh_token"] = *refresh;
    return value.dump();
}

// Calls `command` through the dispatcher as the page at `url` in window `label` would;
// "ok:<json>" or "error:<text>".
inline std::string call_command(const ipc::CommandTable& table, const char* command, const nlohmann::json& body,
                                const std::string& label = "workspace-shell",
                                const std::optional<std::string>& url = ipc::testing::workspace_url) {
    // Kept in a local because make_call receives only a bare pointer; the text stays valid until
    // the answer has been read.
    std::string text = body.dump();
    auto test_call = ipc::testing::make_call(label, url, command, text.c_str());
    EXPECT_TRUE(table.dispatch_command(test_call.call));
    EXPECT_TRUE(test_call.answer->wait());
    return test_call.answer->describe();
}

class HostedClientTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the table, client and credentials go before the
    // service they were set up against.
    StandInService service;
    platform::credentials::MemoryCredentialStore credentials;
    std::shared_ptr<MarketplaceClient> client;
    ipc::CommandTable table;

    void SetUp() override {
        // Comes before reset_client, since make_credential_session_store is given only an identity
        // and no store to use.
        platform::credentials::install_credential_store_for_tests(&credentials);
        reset_client();
        register_commands(table);
    }
    // A new client, as after a restart: nothing loaded, generation 0.
    void reset_client() {
        // The service and the credential store are left alone, so a session saved before the reset
        // is still stored for the new client.
        records::ConnectionConfig config = service.connection_config();
        client = std::make_shared<MarketplaceClient>(
            config, make_credential_session_store(connection_identity(config)), make_http_transport(config));
        install_marketplace_client_for_tests(client);
    }
    void TearDown() override {
        install_marketplace_client_for_tests(nullptr);
        platform::credentials::install_credential_store_for_tests(nullptr);
    }

    // A saved session of `account` whose token expires `expires_in` seconds from now.
    void save_session(long long expires_in, const std::optional<std::string>& refresh = "refresh-1",
                      const records::Account& account = sample_account(), const std::string& access = "access-1") {
        // A negative expires_in gives a token that has already expired: at second 1000, -60 stores
        // 940. The sum is made on signed values and cast afterwards.
        records::Session session{access, refresh, static_cast<uint64_t>(static_cast<long long>(unix_now_seconds()) +
                                                                        expires_in),
                                 account};
        // The entry is named by the current client's connection id, so a client must exist. A
        // failed write leaves only this helper; the test itself runs on with the failure recorded.
        ASSERT_TRUE(credentials.write(session_entry_target(client->connection_id()), write_session_json(session)));
    }
    std::optional<records::Session> saved_session() {
        auto text = credentials.read(session_entry_target(client->connection_id()));
        if (!text)
            return std::nullopt;
        return MUST(read_session_json(*text));
    }
    // Method and target are compared as whole strings, and each match adds 1 to the count.
    int requests_to(const std::string& method, const std::string& target) {
        int count = 0;
        for (const auto& request : service.requests())
            count += request.method == method && request.target == target;
        return count;
    }

    std::string call(const char* command, const nlohmann::json& body = nlohmann::json::object(),
                     const std::string& label = "workspace-shell",
                     const std::optional<std::string>& url = ipc::testing::workspace_url) {
        return call_command(table, command, body, label, url);
    }
    nlohmann::json ok(const char* command, const nlohmann::json& body = nlohmann::json::object()) {
        std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("ok:")) << answer;
        // Cuts the three characters of "ok:" before parsing. Any other answer has already been
        // recorded as a failure and gives a null value, so error text never reaches the parser.
        return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
    }
    std::string refusal(const char* command, const nlohmann::json& body = nlohmann::json::object()) {
        std::string answer = call(command, body);
        // An unexpected success comes back whole, "ok:" included, so comparing it with a message
        // fails and prints the reply.
        return answer.starts_with("error:") ? answer.substr(6) : answer;
    }
};

}  // namespace tovik::marketplace::hosted::testing
