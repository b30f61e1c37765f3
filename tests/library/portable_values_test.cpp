// The portable copy of a JSON value: refused texts and field names, private fields left
// out with the setup kind they stood for.

#include "library/portable_values.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::library {
namespace {

using nlohmann::json;

TEST(CheckValueIsPortable, LeavesOutPrivateFieldsAndRecordsTheirSetupKind) {
    struct Case {
        const char* name;
        // nlohmann reads a braced list as an object when each entry is a pair that starts with a
        // string, and otherwise as an array. Where a list is meant, the cases say json::array to
        // leave no doubt.
        json value;
        json copy;
        // Kinds do not repeat: apiKey and clientSecret both stand for "provider_connection", which
        // is expected once.
        SetupRequirements kinds;
    } const cases[] = {
        {"session next to an address", {{"url", "https://example.com/a"}, {"sessionId", "s-1"}},
         {{"url", "https://example.com/a"}}, {"website_session"}},
        {"profile", {{"browserProfileId", "p"}}, json::object(), {"website_session"}},
        {"path", {{"screenshotPath", "shot.png"}}, json::object(), {"local_file"}},
        {"artifact", {{"artifactId", "a-1"}}, json::object(), {"local_file"}},
        {"source reference", {{"sourceRefs", json::array()}}, json::object(), {"local_file"}},
        {"api key", {{"apiKey", "k"}}, json::object(), {"provider_connection"}},
        {"token", {{"refresh_token", "t"}}, json::object(), {"provider_connection"}},
        {"nested in a list, numbers kept as written",
         {{"rows", json::array({{{"sessionId", 1}, {"price", 1.0}}, 2})}},
         {{"rows", json::array({{{"price", 1.0}}, 2})}},
         {"website_session"}},
        {"two kinds, each once", {{"apiKey", "k"}, {"clientSecret", "c"}, {"filePath", "f"}}, json::object(),
         {"local_file", "provider_connection"}},
        {"scalars", json::array({nullptr, true, 3, "plain words"}), json::array({nullptr, true, 3, "plain words"}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, because the check adds to what it is given and kinds from an
        // earlier row would remain.
        SetupRequirements kinds;
        auto copy = check_value_is_portable(c.value, kinds);
        ASSERT_TRUE(copy) << copy.error();
        // The texts are compared because json equality takes 1 and 1.0 as the same number. Only
        // the dump shows that 1.0 was kept as written.
        EXPECT_EQ(copy->dump(), c.copy.dump());
        EXPECT_EQ(kinds, c.kinds);
    }
}

// The errors are fragments without a capital or full stop. The export puts them into a sentence,
// such as "Task step 3 cannot be shared because a value contains a local file reference or
// credential."
TEST(CheckValueIsPortable, RefusesLocalReferencesAndCredentials) {
    struct Case {
        const char* name;
        json value;
        const char* error;
        // nlohmann::json keeps object keys sorted, so "apiKey" comes before "z" and its kind is
        // already recorded when the path under "z" ends the check. After a failure the kinds may
        // therefore be incomplete.
        SetupRequirements kinds_before_failure;
    } const cases[] = {
        {"file address deep inside a list", {{"sources", json::array({json::array({"file:/etc/hosts"})})}},
         "a value contains a local file reference or credential", {}},
        {"home path in a sentence", {{"note", "saved in /Users/ana/list.csv"}},
         "a value contains a local file reference or credential", {}},
        {"top-level text", "Bearer abc.def", "a value contains a local file reference or credential", {}},
        {"path as a field name", {{"~/notes", 1}}, "a field name contains a local file reference or credential", {}},
        // The pattern is tested before the private-field rule.
        {"private name that matches the pattern", {{"password=", "x"}},
         "a field name contains a local file reference or credential", {}},
        {"kinds added before the failure stay", {{"apiKey", "k"}, {"z", "C:\\Users\\ana"}},
         "a value contains a local file reference or credential", {"provider_connection"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupRequirements kinds;
        auto copy = check_value_is_portable(c.value, kinds);
        ASSERT_FALSE(copy);
        EXPECT_EQ(copy.error(), c.error);
        EXPECT_EQ(kinds, c.kinds_before_failure);
    }
}

}  // namespace
}  // namespace tovik::library
