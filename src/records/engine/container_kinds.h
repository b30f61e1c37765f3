#pragma once
// JSON forms of the containers that some records hold: a map from text to a value (a
// JSON object whose members are written in ascending byte order of their keys, a key
// given twice keeping the value read last), and a boxed or a shared value (the held
// value's form).
// Include in the .cpp files that declare records holding one.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "records/engine/boxed.h"
#include "records/engine/json_forms.h"
#include "records/engine/shared.h"

namespace tovik::records {

template <class T>
struct Kind<std::map<std::string, T>> {
    using Map = std::map<std::string, T>;
    static json::ReadResult<Map> read_text(json::TextReader& reader) {
        auto peeked = reader.parse_whitespace();
        if (!peeked)
            return std::unexpected(reader.peek_error("EOF while parsing a value"));
        if (*peeked != '{')
            return std::unexpected(reader.peek_invalid_type("a map"));
        if (auto entered = reader.enter_container(); !entered)
            return std::unexpected(entered.error());
        reader.eat_char();
        Map map;
        json::ReadResult<> members;
        bool first = true;
        while (true) {
            auto more = reader.has_next_key(first);
            if (!more || !*more) {
                if (!more)
                    members = std::unexpected(more.error());
                break;
            }
            auto key = reader.read_key_string();
            if (!key) {
                members = std::unexpected(key.error());
                break;
            }
            if (auto colon = reader.parse_object_colon(); !colon) {
                members = std::unexpected(colon.error());
                break;
            }
            auto value = read_kind_text<T>(reader);
            if (!value) {
                members = std::unexpected(value.error());
                break;
            }
            map.insert_or_assign(std::move(*key), std::move(*value));
        }
        reader.leave_container();
        auto closed = reader.end_map();
        if (!members)
            return std::unexpected(reader.fix_position(members.error()));
        if (!closed)
            return std::unexpected(closed.error());
        return map;
    }
    static json::ReadResult<Map> read_value(const nlohmann::json& value, ValueMode mode) {
        if (!value.is_object())
            return std::unexpected(detail::value_kind_failure(value, "a map"));
        Map map;
        for (const auto& [key, member] : value.items()) {
            auto read = read_kind_value<T>(member, mode);
            if (!read)
                return std::unexpected(read.error());
            map.emplace(key, std::move(*read));
        }
        return map;
    }
    static void write_text(std::string& out, const Map& map) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : map) {
            if (!first)
                out += ',';
            first = false;
            json::write_string(out, key);
            out += ':';
            write_kind_text(out, member);
        }
        out += '}';
    }
    static nlohmann::json to_value(const Map& map) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, member] : map)
            object[key] = kind_to_value(member);
        return object;
    }
    static bool is_empty(const Map& map) { return map.empty(); }
};

namespace detail {

// The forms of a holder `Holder` of one T (made from a T, read with `*`): the held value's.
template <class Holder, class T>
struct HeldValueKind {
    static json::ReadResult<Holder> read_text(json::TextReader& reader) {
        auto value = read_kind_text<T>(reader);
        if (!value)
            return std::unexpected(value.error());
        return Holder(std::move(*value));
    }
    static json::ReadResult<Holder> read_value(const nlohmann::json& value, ValueMode mode) {
        auto read = read_kind_value<T>(value, mode);
        if (!read)
            return std::unexpected(read.error());
        return Holder(std::move(*read));
    }
    static nlohmann::json to_value(const Holder& value) { return kind_to_value(*value); }
};

}  // namespace detail

template <class T>
struct Kind<Boxed<T>> : detail::HeldValueKind<Boxed<T>, T> {
    static void write_text(std::string& out, const Boxed<T>& value) { write_kind_text(out, *value); }
    static bool is_empty(const Boxed<T>&) { return false; }
};

template <class T>
struct Kind<Shared<T>> : detail::HeldValueKind<Shared<T>, T> {
    static void write_text(std::string& out, const Shared<T>& value) {
        if (const std::string* written = value.written_form())
            out += *written;
        else
            write_kind_text(out, *value);
    }
    static bool is_empty(const Shared<T>& value) { return kind_ops<T>().is_empty(&*value); }
};

// `value` shared, with its compact JSON text written now and kept for every later write.
template <class T>
Shared<T> shared_with_written_form(T value) {
    std::string written;
    write_kind_text(written, value);
    return Shared<T>(std::move(value), std::move(written), typename Shared<T>::WrittenBy{});
}

}  // namespace tovik::records
