#pragma once
// The text of an event's payload, in the one form every shell sends: compact JSON as
// nlohmann's writer writes a value, its keys in the value's order, with text that is not
// valid UTF-8 replaced (a page's script would refuse it whole). A payload sent often (a
// run's state at every step) is written member by member in that form rather than built as
// a value first.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::platform::shell {

// The text a shell sends for `payload`.
std::string event_payload_text(const nlohmann::json& payload);

// An object written as text member by member, the same bytes as event_payload_text gives
// for the object holding those members. Requires: the members are added in ascending
// order of their keys (the order a JSON value keeps them in), each once, and every key is a
// plain name (ASCII without a quotation mark, a backslash or a control character).
class EventPayloadObject {
public:
    // `expected_size`: room made at once for the text.
    explicit EventPayloadObject(std::size_t expected_size = 0);

    void add_text(std::string_view key, std::string_view text);
    void add_integer(std::string_view key, std::int64_t value);
    void add_bool(std::string_view key, bool value);
    void add_null(std::string_view key);
    void add_empty_array(std::string_view key);
    void add_value(std::string_view key, const nlohmann::json& value);

    // The object's text; the object is left empty.
    std::string take();

private:
    void start_member(std::string_view key);

    std::string m_text;
};

}  // namespace tovik::platform::shell
