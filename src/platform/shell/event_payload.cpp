#include "platform/shell/event_payload.h"

#include <algorithm>
#include <cassert>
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
    // A key is a plain name of the program's, which needs no escape: it is copied as it is.
    assert(std::ranges::none_of(key, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\';
    }));
    m_text.append(m_text.size() > 1 ? ",\"" : "\"").append(key).append("\":");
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
    // The values of most members, and the nulls that stand for the rare ones, are written
    // here; only a list or an object is handed to nlohmann's writer, whose every use makes
    // a writer of its own.
    switch (value.type()) {
    case nlohmann::json::value_t::null: add_null(key); return;
    case nlohmann::json::value_t::boolean: add_bool(key, value.get<bool>()); return;
    case nlohmann::json::value_t::number_integer: add_integer(key, value.get<std::int64_t>()); return;
    case nlohmann::json::value_t::string: add_text(key, value.get_ref<const std::string&>()); return;
    default:
        start_member(key);
        m_text += event_payload_text(value);
    }
}

std::string EventPayloadObject::take() {
    m_text += '}';
    return std::exchange(m_text, {});
}

}  // namespace tovik::platform::shell
