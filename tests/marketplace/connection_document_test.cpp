/*
 * Checks how a connection document is read, how its settings become an identity and how a client
 * is built from it. Reading has three outcomes: an error sentence, a valid document without a
 * connection, and a full configuration. The tests start from one valid document and change a
 * single setting at a time, so a refusal can be traced to that setting. The last test follows the
 * same outcomes into the client slot, which holds a client, a failure sentence or neither.
 */
#include "marketplace/hosted/connection_document.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marketplace/hosted/marketplace_client.h"

namespace tovik::marketplace::hosted {
namespace {

// The base from which most cases are made, so it must pass all checks itself. The scopes become a
// JSON array because a braced list turns into an object only when its items are pairs that start
// with a string.
nlohmann::json valid_connection() {
    return {{"apiBaseUrl", "https://api.market.example"},
            {"issuer", "https://id.market.example"},
            {"authorizationEndpoint", "https://id.market.example/authorize"},
            {"tokenEndpoint", "https://id.market.example/token"},
            {"clientId", "tovik-desktop"},
            {"scopes", {"openid", "marketplace"}},
            {"audience", nullptr}};
}

// The change receives the whole document, so it can touch the top level or go through
// d["connection"]. The document is built anew on each call, and no change carries over to another
// case.
std::string document_with(const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json document = {{"schemaVersion", 1}, {"connection", valid_connection()}};
    change(document);
    return document.dump();
}

// Two layers are unpacked: the result says whether the document could be read, and the optional
// inside it says whether a connection was given. A missing connection is therefore not an error.
std::string outcome_of(std::string_view document) {
    auto read = read_connection_document(document);
    if (!read)
        return read.error();
    return *read ? "configured" : "not configured";
}

TEST(ConnectionDocumentTest, TheCompiledDocumentConfiguresNoConnection) {
    EXPECT_EQ(outcome_of(k_compiled_connection_document), "not configured");
    // Pins the length of the compiled-in text, so an edit that alters its size has to be made here
    // as well.
    EXPECT_EQ(k_compiled_connection_document.size(), 38u);
    MarketplaceClientSlot slot = build_marketplace_client(k_compiled_connection_document);
    // Neither a client nor a failure means that nothing was configured. marketplace_client() turns
    // that state into its own sentence.
    EXPECT_FALSE(slot.client);
    EXPECT_FALSE(slot.failure);
    EXPECT_EQ(marketplace_client().error(), "Marketplace accounts are not available in this build yet.");
}

TEST(ConnectionDocumentTest, EachCheckAnswersItsSentenceInOrder) {
    const std::string invalid = "The marketplace connection configuration is invalid.";
    const std::string pinned = "Marketplace endpoints must be pinned HTTPS URLs without credentials, queries, or fragments.";
    const std::string client = "The marketplace public client or requested permissions are invalid.";
    // Returns a change for document_with. The key and value are captured by copy because the
    // change runs after this lambda has returned. Assigning through the key also adds one that was
    // absent, which is how the unknown key case is made.
    auto set = [](const char* key, nlohmann::json value) {
        return [key, value](nlohmann::json& d) { d["connection"][key] = value; };
    };
    // Twenty equal scopes are accepted, so the limit is on their number and repeats are not
    // refused.
    std::vector<std::string> many_scopes(20, "s");
    // Several cases sit on a boundary: 500 and 501 bytes of client id, 1000 and 1001 of audience,
    // 20 and 21 scopes. A trailing "?" or "#" is refused even with nothing after it, so looking
    // for a non-empty query or fragment would not be enough. A repeated key is refused although
    // both values agree, and the version is judged before a null connection can answer "not
    // configured".
    struct Case {
        const char* name;
        std::string document;
        std::string expected;
    } cases[] = {
        {"valid", document_with([](nlohmann::json&) {}), "configured"},
        {"only the version", R"({"schemaVersion":1})", "not configured"},
        {"newer version before the connection", R"({"schemaVersion":2,"connection":null})",
         "This marketplace connection requires a newer Tovik version."},
        {"text after the object", R"({"schemaVersion":1,"connection":null} x)", invalid},
        {"white space after the object", "{\"schemaVersion\":1,\"connection\":null} \n\t", "not configured"},
        {"unknown top-level key", R"({"schemaVersion":1,"connection":null,"extra":1})", invalid},
        {"unknown connection key", document_with(set("extra", 1)), invalid},
        {"duplicate key", R"({"schemaVersion":1,"schemaVersion":1})", invalid},
        {"version as text", R"({"schemaVersion":"1"})", invalid},
        {"missing client id", document_with([](nlohmann::json& d) { d["connection"].erase("clientId"); }), invalid},
        {"not a URL", document_with(set("tokenEndpoint", "not a url")), "A marketplace endpoint is invalid."},
        {"plain http", document_with(set("issuer", "http://id.market.example")), pinned},
        {"user name", document_with(set("issuer", "https://ada@id.market.example")), pinned},
        {"bare question mark", document_with(set("authorizationEndpoint", "https://id.market.example/a?")), pinned},
        {"bare number sign", document_with(set("tokenEndpoint", "https://id.market.example/t#")), pinned},
        {"API path", document_with(set("apiBaseUrl", "https://api.market.example/v1")),
         "The marketplace API address must be an HTTPS origin."},
        {"API origin with slash and port", document_with(set("apiBaseUrl", "https://api.market.example:8443/")),
         "configured"},
        {"twenty scopes", document_with(set("scopes", many_scopes)), "configured"},
        {"twenty-one scopes",
         document_with([&](nlohmann::json& d) {
             // Starts from the twenty accepted scopes and adds one, so the number is the only
             // difference from the case above.
             d["connection"]["scopes"] = many_scopes;
             d["connection"]["scopes"].push_back("s");
         }),
         client},
        {"no scopes", document_with(set("scopes", nlohmann::json::array())), client},
        {"scope with a space", document_with(set("scopes", {"read write"})), client},
        {"client id of 500 bytes", document_with(set("clientId", std::string(500, 'c'))), "configured"},
        {"client id of 501 bytes", document_with(set("clientId", std::string(501, 'c'))), client},
        {"client id of spaces", document_with(set("clientId", "   ")), client},
        {"audience of 1000 bytes", document_with(set("audience", std::string(1000, 'a'))), "configured"},
        {"audience of 1001 bytes", document_with(set("audience", std::string(1001, 'a'))), client},
        {"empty audience", document_with(set("audience", "")), client},
        {"audience with a line feed", document_with(set("audience", "a\nb")), client},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(c.document), c.expected);
    }
}

TEST(ConnectionDocumentTest, TheIdentityCoversEverySettingAudienceIncluded) {
    // Unwraps both layers without testing them, so it may be used only with documents that do
    // configure a connection.
    auto read = [](const std::string& document) { return **read_connection_document(document); };
    // The audience key is removed here, not set to null, yet the written form below shows null:
    // the two ways of leaving it out end in the same settings.
    records::ConnectionConfig without = read(document_with([](nlohmann::json& d) { d["connection"].erase("audience"); }));
    records::ConnectionConfig with = read(document_with([](nlohmann::json& d) { d["connection"]["audience"] = "api"; }));
    // The exact text matters, including the key order, which is not alphabetical as nlohmann::json
    // would write it by default. Absent settings are written as null and not dropped.
    EXPECT_EQ(write_connection_config_json(without),
              R"({"apiBaseUrl":"https://api.market.example","issuer":"https://id.market.example",)"
              R"("authorizationEndpoint":"https://id.market.example/authorize",)"
              R"("tokenEndpoint":"https://id.market.example/token","clientId":"tovik-desktop",)"
              R"("scopes":["openid","marketplace"],"audience":null})");
    EXPECT_EQ(connection_identity(without).size(), 64u);
    // The two configurations differ in the audience alone, so leaving that setting out of the
    // identity would make them equal.
    EXPECT_NE(connection_identity(without), connection_identity(with));
    // Reading an equal document a second time gives the same identity, so it depends on the
    // settings and not on the object that holds them.
    EXPECT_EQ(connection_identity(with), connection_identity(read(document_with([](nlohmann::json& d) {
                  d["connection"]["audience"] = "api";
              }))));
}

TEST(ConnectionDocumentTest, AFailedBuildKeepsItsSentence) {
    MarketplaceClientSlot slot = build_marketplace_client(R"({"schemaVersion":3})");
    EXPECT_FALSE(slot.client);
    // The reader's sentence is kept in the slot unchanged, so the reason for a failed build can
    // still be shown later.
    EXPECT_EQ(slot.failure, "This marketplace connection requires a newer Tovik version.");
    MarketplaceClientSlot configured = build_marketplace_client(document_with([](nlohmann::json&) {}));
    // Stops the test when there is no client, because the next line dereferences it.
    ASSERT_TRUE(configured.client);
    // The client's id must be the identity of the settings it really uses, or anything filed under
    // that id could belong to another connection.
    EXPECT_EQ(configured.client->connection_id(), connection_identity(configured.client->config()));
}

}  // namespace
}  // namespace tovik::marketplace::hosted
