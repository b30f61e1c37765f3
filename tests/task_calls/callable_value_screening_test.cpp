#include "task_calls/callables/callable_value_screening.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::task_calls {
namespace {

constexpr const char* k_key_refusal =
    "Callable data cannot include credentials, local account/session references, or local file paths. Declare "
    "connection requirements instead.";
constexpr const char* k_material_refusal = "Callable data cannot include credential material or local file access.";
constexpr const char* k_url_refusal = "Callable URLs cannot include credentials.";

TEST(CallableValueScreening, KeysTextsAndAddresses) {
    struct Case {
        const char* name;
        nlohmann::json value;
        const char* error;  // empty: passes
    };
    const Case cases[] = {
        {"api_key", {{"api_key", 1}}, k_key_refusal},
        {"API-KEY", {{"API-KEY", 1}}, k_key_refusal},
        {"apiKey", {{"apiKey", 1}}, k_key_refusal},
        {"Set_Cookie is no refused name", {{"Set_Cookie", 1}}, ""},
        {"x_access_token", {{"x_access_token", 1}}, ""},
        {"access-token", {{"access-token", 1}}, k_key_refusal},
        {"password holding null", {{"password", nullptr}}, k_key_refusal},
        {"password2", {{"password2", "x"}}, ""},
        {"deep inside a list", {{"rows", {{{"a", 1}}, {{"sessionId", 2}}}}}, k_key_refusal},
        {"bearer after white space", "  Bearer abc", k_material_refusal},
        {"lower-case bearer", "bearer abc", ""},
        {"bearer alone", "Bearer ", ""},
        {"PKCS #8 key", "-----BEGIN PRIVATE KEY-----\nMII", k_material_refusal},
        {"RSA key", "-----BEGIN RSA PRIVATE KEY-----\nMII", ""},
        {"file address", "file:///tmp/a", k_material_refusal},
        {"file address in capitals", "FILE:///tmp/a", ""},
        {"user in an https address", "https://me@example.com/", k_url_refusal},
        {"user and password in ftp", "ftp://me:pw@example.com/", ""},
        {"api_key in the query", "https://example.com/?q=1&api_key=x", k_url_refusal},
        {"X-Amz-Signature in the query", "https://example.com/?X-Amz-Signature=x", k_url_refusal},
        {"key, session and sig", "https://example.com/?key=1&session=2&sig=3", ""},
        {"token only in the fragment", "https://example.com/#token=1", ""},
        {"numbers and booleans", {1, 2.5, true, nullptr}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screened = screen_callable_value(c.value);
        EXPECT_EQ(screened.has_value() ? "" : screened.error(), c.error);
    }
}

}  // namespace
}  // namespace tovik::task_calls
