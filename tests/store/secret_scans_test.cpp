/*
 * Runs two tables of small JSON values through two scans and compares each answer with the one in
 * the table. The scans answer in opposite senses: json_has_no_secret_fields is true when nothing
 * was found, json_contains_secret_key when something was. Each row is traced by name, and a failed
 * row does not stop those after it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/text_checks/secret_scans.h"

namespace tovik::store {
namespace {

using nlohmann::json;

// A key is enough whatever its value: refreshToken fails with the number 1. String values are
// searched too, so a Windows path fails both as a key and inside a note.
TEST(JsonHasNoSecretFields, LooksAtEveryKeyAndStringValue) {
    struct Case {
        const char* name;
        json value;
        bool clean;
    } const cases[] = {
        {"null", nullptr, true},
        {"true", true, true},
        {"number", 3, true},
        {"empty object", json::object(), true},
        {"empty array", json::array(), true},
        {"api_key", {{"api_key", "x"}}, false},
        {"refreshToken", {{"refreshToken", 1}}, false},
        {"nested profile id", {{"a", json::array({json{{"browser_profile_id", "p"}}})}}, false},
        {"key matching the pattern", {{"C:\\x", 1}}, false},
        {"windows path value", {{"note", "see C:\\Users\\ana"}}, false},
        {"plain values", {{"url", "https://example.com"}, {"n", {1, "two"}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_has_no_secret_fields(c.value), c.clean);
    }
}

// Only keys are searched: password as a bare string or inside a value is not found. The word must
// end the key, so password_hint passes, and so does the plural maxTokens.
TEST(JsonContainsSecretKey, KeysEndingInASecretWordAtAnyDepth) {
    struct Case {
        const char* name;
        json value;
        bool found;
    } const cases[] = {
        {"API-Key", {{"API-Key", 1}}, true},
        {"api key with a space", {{"api key", 1}}, false},
        {"password value only", {{"note", "password=hunter2"}}, false},
        {"deep in arrays", {{"steps", {json{{"config", {{"Authorization", "x"}}}}}}}, true},
        {"bare string", "password", false},
        {"password_hint", {{"password_hint", "x"}}, false},
        {"maxTokens", {{"maxTokens", 5}}, false},
        {"selector", {{"selector", "#login"}}, false},
        // Settings that pass are stored in the clear, so these count as secrets too.
        {"accessToken", {{"accessToken", "x"}}, true},
        {"refresh_token", {{"refresh_token", "x"}}, true},
        {"clientSecret", {{"clientSecret", "x"}}, true},
        {"api_token", {{"api_token", "x"}}, true},
        {"x_api_token", {{"x_api_token", "x"}}, true},
        {"session_id", {{"session_id", "x"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_contains_secret_key(c.value), c.found);
    }
}

}  // namespace
}  // namespace tovik::store
