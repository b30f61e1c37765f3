#include "platform/shell/event_payload.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/writer.h"

namespace tovik::platform::shell {

std::string event_payload_text(const nlohmann::json& payload) {
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Appends `text` as a JSON string. Text of ASCII alone, as nearly every member of a state
// is, is written by the program's own writer, which escapes exactly what nlohmann's does
// there (the quotation mark, the backslash and control characters, the five with a short
// escape by it, the others as lowercase \u00xx); any other text by nlohmann's, which alone
// replaces bytes that are not valid UTF-8 as the shells do.
void append_string(std::string& out, std::string_view text) {
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        json::write_string(out, text);
        return;
    }
    out += event_payload_text(nlohmann::json(std::string(text)));
}

}  // namespace

EventPayloadObject::EventPayloadObject(std::size_t expected_size) {
    m_text.reserve(expected_size);
    m_text += '{';
}

void EventPayloadObject::start_member(std::string_view key) {
    if (m_text.size() > 1)
        m_text += ',';
    append_string(m_text, key);
    m_text += ':';
}

void EventPayloadObject::add_text(std::string_view key, std::string_view text) {
    start_member(key);
    append_string(m_text, text);
}

void EventPayloadObject::add_integer(std::string_view key, std::int64_t value) {
    start_member(key);
    m_text += std::to_string(value);
}

void EventPayloadObject::add_bool(std::string_view key, bool value) {
    start_member(key);
    m_text += value ? "true" : "false";
}

void EventPayloadObject::add_null(std::string_view key) {
    start_member(key);
    m_text += "null";
}

void EventPayloadObject::add_empty_array(std::string_view key) {
    start_member(key);
    m_text += "[]";
}

void EventPayloadObject::add_value(std::string_view key, const nlohmann::json& value) {
    start_member(key);
    if (value.is_string())
        append_string(m_text, value.get_ref<const std::string&>());
    else
        m_text += event_payload_text(value);
}

std::string EventPayloadObject::take() {
    m_text += '}';
    return std::exchange(m_text, {});
}

}  // namespace tovik::platform::shell
