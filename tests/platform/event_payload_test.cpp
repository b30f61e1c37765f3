// An event's payload written member by member, against the text of the same value.

#include "platform/shell/event_payload.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/shell/headless/headless_shell.h"

namespace tovik::platform::shell {
namespace {

using nlohmann::json;

// Texts whose escapes differ between writers: every kind of byte a JSON string escapes, the
// last byte that needs none, text that is valid UTF-8 and text that is not (which only the
// shells' writer replaces), and escapes past the first eight bytes, which a writer that looks
// at whole words meets there.
TEST(EventPayload, AnObjectWrittenMemberByMemberIsTheTextOfTheSameValue) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "Read the list"},
        {"empty", ""},
        {"quotation mark and backslash", R"(say "hi" \ there)"},
        {"the controls with a short escape", "\b\t\n\f\r"},
        {"the other controls", std::string("\x01\x1f\x00", 3)},
        {"the byte after the controls", "\x7f"},
        {"valid UTF-8", "Caf\xc3\xa9 \xf0\x9f\x9b\x92"},
        {"a byte that is no UTF-8", "bad \xff byte"},
        {"a cut sequence", "cut \xc3"},
        {"escapes after the first word", "abcdefghijklmnop\"q\\r\ns\x02t"},
        {"UTF-8 and an escape", "\xc3\xa9\n\"x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json nested = {{"list", {c.text, 1, nullptr}}, {"text", c.text}};
        EventPayloadObject written;
        written.add_bool("a", true);
        written.add_empty_array("b");
        written.add_integer("c", std::numeric_limits<std::int64_t>::min());
        written.add_integer("d", -7);
        written.add_null("e");
        written.add_text("f", c.text);
        written.add_value("g", nested);
        written.add_value("h", c.text);
        written.add_value("i", nullptr);
        written.add_value("j", -3);
        written.add_value("k", false);
        written.add_value("l", 7u);
        written.add_value("m", 1.5e300);
        const json value = {{"a", true},
                            {"b", json::array()},
                            {"c", std::numeric_limits<std::int64_t>::min()},
                            {"d", -7},
                            {"e", nullptr},
                            {"f", c.text},
                            {"g", nested},
                            {"h", c.text},
                            {"i", nullptr},
                            {"j", -3},
                            {"k", false},
                            {"l", 7u},
                            {"m", 1.5e300}};
        EXPECT_EQ(written.take(), event_payload_text(value));
    }
    EXPECT_EQ(EventPayloadObject().take(), "{}");
}

// The headless shell records a written payload as it stands, and a value as its text.
TEST(EventPayload, TheHeadlessShellRecordsTheTextTheShellsSend) {
    headless::HeadlessShell shell;
    const json value = {{"name", "bad \xff byte"}, {"position", 2}};
    shell.emit_event("state", value);
    EventPayloadObject written;
    written.add_text("name", "bad \xff byte");
    written.add_integer("position", 2);
    shell.emit_event_text("state", written.take());
    const auto events = shell.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, event_payload_text(value));
    EXPECT_EQ(events[1].payload, events[0].payload);
    EXPECT_EQ(events[0].payload, "{\"name\":\"bad \xef\xbf\xbd byte\",\"position\":2}");
}

}  // namespace
}  // namespace tovik::platform::shell
