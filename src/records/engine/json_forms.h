#pragma once
// The JSON forms of every value kind a record can hold, the field builders that record
// declarations use, and the typed front doors:
//   read_from_text<T>(text)   a stored document (failures carry line and column)
//   read_from_value<T>(value) a command argument or a value already held
//   write_text(value)         compact text in declaration order
//   to_value(value)           a JSON value (object keys sorted)
//
// A record type R becomes readable by declaring, next to it,
//   const records::RecordSpec& record_spec(std::type_identity<R>);
// and defining it with the builders below. Plain enumerations declare
// `const records::EnumSpec& enum_spec(std::type_identity<E>)`, tagged enumerations (a
// std::variant of record types) `const records::TaggedSpec& tagged_spec(std::type_identity<V>)`.

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/read_error.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "records/engine/record_engine.h"
#include "records/engine/record_declaration.h"
#include "support/result.h"

namespace tovik::records {

template <class T>
concept DeclaredRecord = requires {
    { record_spec(std::type_identity<T>{}) } -> std::same_as<const RecordSpec&>;
};
template <class T>
concept DeclaredEnum = std::is_enum_v<T> && requires {
    { enum_spec(std::type_identity<T>{}) } -> std::same_as<const EnumSpec&>;
};
template <class T>
concept DeclaredTagged = requires {
    { tagged_spec(std::type_identity<T>{}) } -> std::same_as<const TaggedSpec&>;
};

// A value kind of its own (a custom JSON form) specialises `Kind<T>` with static
// read_text/read_value (returning json::ReadResult<T>) and, when it is written,
// write_text/to_value/is_empty. Every other kind is built in below.
template <class T>
struct Kind;

namespace detail {

json::ReadError integer_failure(const json::Number& number, std::string_view word,
                                uint64_t max_non_negative, bool accepts_negative);
json::ReadError value_kind_failure(const nlohmann::json& value, std::string_view expected);
std::optional<json::Number> number_of(const nlohmann::json& value);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The erased operations of kind T; specialised below for the built-in kinds, and made
// from `Kind<T>` for the kinds that declare their own form.
template <class T>
struct ErasedKind {
    using WriteText = void (*)(std::string&, const void*);
    using ToValue = void (*)(nlohmann::json&, const void*);
    using IsEmpty = bool (*)(const void*);
    // A kind read only (a command input) has no writers.
    static constexpr bool written = requires(std::string& out, const T& value) {
        Kind<T>::write_text(out, value);
        Kind<T>::to_value(value);
        Kind<T>::is_empty(value);
    };
    static constexpr WriteText write_text() {
        if constexpr (written)
            return [](std::string& out, const void* value) { Kind<T>::write_text(out, *static_cast<const T*>(value)); };
        else
            return nullptr;
    }
    static constexpr ToValue to_value() {
        if constexpr (written)
            return [](nlohmann::json& out, const void* value) { out = Kind<T>::to_value(*static_cast<const T*>(value)); };
        else
            return nullptr;
    }
    static constexpr IsEmpty is_empty() {
        if constexpr (written)
            return [](const void* value) { return Kind<T>::is_empty(*static_cast<const T*>(value)); };
        else
            return nullptr;
    }
    static const KindOps& ops() {
        static constexpr KindOps table{
            [](json::TextReader& reader, void* value) -> json::ReadResult<> {
                auto read = Kind<T>::read_text(reader);
                if (!read)
                    return std::unexpected(read.error());
                *static_cast<T*>(value) = std::move(*read);
                return {};
            },
            [](const nlohmann::json& json_value, void* value, ValueMode mode) -> json::ReadResult<> {
                auto read = Kind<T>::read_value(json_value, mode);
                if (!read)
                    return std::unexpected(read.error());
                *static_cast<T*>(value) = std::move(*read);
                return {};
            },
            write_text(),
            to_value(),
            is_empty(),
            [](void* value) { *static_cast<T*>(value) = T{}; },
        };
        return table;
    }
};

template <class T, const KindOps& (*Builtin)()>
struct BuiltinKind {
    static const KindOps& ops() { return Builtin(); }
};
template <>
struct ErasedKind<std::string> : BuiltinKind<std::string, string_kind> {};
template <>
struct ErasedKind<bool> : BuiltinKind<bool, bool_kind> {};
template <>
struct ErasedKind<uint16_t> : BuiltinKind<uint16_t, u16_kind> {};
template <>
struct ErasedKind<uint32_t> : BuiltinKind<uint32_t, u32_kind> {};
template <>
struct ErasedKind<uint64_t> : BuiltinKind<uint64_t, u64_kind> {};
template <>
struct ErasedKind<int64_t> : BuiltinKind<int64_t, i64_kind> {};
template <>
struct ErasedKind<double> : BuiltinKind<double, f64_kind> {};
template <>
struct ErasedKind<nlohmann::json> : BuiltinKind<nlohmann::json, any_json_kind> {};

}  // namespace detail

// The erased operations of kind T, shared by every field of that kind.
template <class T>
const KindOps& kind_ops() {
    return detail::ErasedKind<T>::ops();
}

namespace detail {

template <class T>
struct ErasedKind<std::optional<T>> {
    using O = std::optional<T>;
    static constexpr OptionalOps optional{
        &kind_ops<T>,
        [](const void* value) -> const void* {
            const O& held = *static_cast<const O*>(value);
            return held ? &*held : nullptr;
        },
        [](void* value) -> void* { return &static_cast<O*>(value)->emplace(); },
        [](void* value) { static_cast<O*>(value)->reset(); },
        IsOptional<T>::value,
    };
    static const KindOps& ops() {
        static constexpr KindOps table{
            [](json::TextReader& reader, void* value) { return read_optional_text(reader, optional, value); },
            [](const nlohmann::json& json_value, void* value, ValueMode mode) {
                return read_optional_value(json_value, optional, value, mode);
            },
            [](std::string& out, const void* value) { write_optional_text(out, optional, value); },
            [](nlohmann::json& out, const void* value) { optional_to_value(out, optional, value); },
            [](const void* value) { return !static_cast<const O*>(value)->has_value(); },
            [](void* value) { static_cast<O*>(value)->reset(); },
        };
        return table;
    }
};

template <class T>
struct ErasedKind<std::vector<T>> {
    using L = std::vector<T>;
    static constexpr ListOps list{
        &kind_ops<T>,
        [](const void* value) { return static_cast<const L*>(value)->size(); },
        [](const void* value, size_t index) -> const void* { return &(*static_cast<const L*>(value))[index]; },
        [](void* value) -> void* { return &static_cast<L*>(value)->emplace_back(); },
        [](void* value) { static_cast<L*>(value)->clear(); },
    };
    static const KindOps& ops() {
        static constexpr KindOps table{
            [](json::TextReader& reader, void* value) { return read_list_text(reader, list, value); },
            [](const nlohmann::json& json_value, void* value, ValueMode mode) {
                return read_list_value(json_value, list, value, mode);
            },
            [](std::string& out, const void* value) { write_list_text(out, list, value); },
            [](nlohmann::json& out, const void* value) { list_to_value(out, list, value); },
            [](const void* value) { return static_cast<const L*>(value)->empty(); },
            [](void* value) { static_cast<L*>(value)->clear(); },
        };
        return table;
    }
};

template <DeclaredRecord R>
struct ErasedKind<R> {
    static const RecordSpec& spec() { return record_spec(std::type_identity<R>{}); }
    static const KindOps& ops() {
        // A record is read into a fresh value, so members the declaration does not name
        // take the record's own initial values.
        static constexpr KindOps table{
            [](json::TextReader& reader, void* value) {
                *static_cast<R*>(value) = R{};
                return read_record_text(reader, spec(), value);
            },
            [](const nlohmann::json& json_value, void* value, ValueMode mode) {
                *static_cast<R*>(value) = R{};
                return read_record_value(json_value, spec(), value, mode);
            },
            [](std::string& out, const void* value) { write_record_text(out, spec(), value); },
            [](nlohmann::json& out, const void* value) { record_to_object(out, spec(), value); },
            [](const void*) { return false; },
            [](void* value) { *static_cast<R*>(value) = R{}; },
        };
        return table;
    }
};

template <DeclaredEnum E>
struct ErasedKind<E> {
    static const EnumSpec& spec() { return enum_spec(std::type_identity<E>{}); }
    static size_t index_of(const void* value) { return static_cast<size_t>(*static_cast<const E*>(value)); }
    static const KindOps& ops() {
        static constexpr KindOps table{
            [](json::TextReader& reader, void* value) -> json::ReadResult<> {
                auto index = read_enum_text(reader, spec());
                if (!index)
                    return std::unexpected(index.error());
                *static_cast<E*>(value) = static_cast<E>(*index);
                return {};
            },
            [](const nlohmann::json& json_value, void* value, ValueMode mode) -> json::ReadResult<> {
                auto index = read_enum_value(json_value, spec(), mode);
                if (!index)
                    return std::unexpected(index.error());
                *static_cast<E*>(value) = static_cast<E>(*index);
                return {};
            },
            [](std::string& out, const void* value) { write_enum_text(out, spec(), index_of(value)); },
            [](nlohmann::json& out, const void* value) { enum_to_value(out, spec(), index_of(value)); },
            [](const void*) { return false; },
            [](void* value) { *static_cast<E*>(value) = E{}; },
        };
        return table;
    }
};

template <class V>
    requires DeclaredTagged<V>
struct ErasedKind<V> {
    static const TaggedSpec& spec() { return tagged_spec(std::type_identity<V>{}); }

    template <size_t I>
    static json::ReadResult<> read_alternative(V& target, const nlohmann::json& content) {
        auto& alternative = target.template emplace<I>();
        return read_tagged_content(content, spec(), I, &alternative);
    }
    template <size_t... I>
    static json::ReadResult<> read_by_index(V& target, size_t index, const nlohmann::json& content,
                                            std::index_sequence<I...>) {
        json::ReadResult<> result;
        ((index == I ? (result = read_alternative<I>(target, content), true) : false) || ...);
        return result;
    }
    static json::ReadResult<> read_content(void* target, size_t index, const nlohmann::json& content) {
        return read_by_index(*static_cast<V*>(target), index, content,
                             std::make_index_sequence<std::variant_size_v<V>>{});
    }
    static constexpr TaggedAccess access{
        [](const void* value) { return static_cast<const V*>(value)->index(); },
        [](const void* value) {
            return std::visit([](const auto& alternative) -> const void* { return &alternative; },
                              *static_cast<const V*>(value));
        },
    };
    static const KindOps& ops() {
        static constexpr KindOps table{
            [](json::TextReader& reader, void* value) {
                return read_tagged_text(reader, spec(), TaggedTarget{&read_content, value});
            },
            [](const nlohmann::json& json_value, void* value, ValueMode mode) {
                return read_tagged_value(json_value, spec(), TaggedTarget{&read_content, value}, mode);
            },
            [](std::string& out, const void* value) { write_tagged_text(out, spec(), access, value); },
            [](nlohmann::json& out, const void* value) { tagged_to_value(out, spec(), access, value); },
            [](const void*) { return false; },
            [](void* value) { *static_cast<V*>(value) = V{}; },
        };
        return table;
    }
};

}  // namespace detail

// Chooses alternative `index` of the tagged enumeration in `target` and reads its content
// (an object of the entries beside the tag, or an array of the elements after it).
template <class V>
    requires DeclaredTagged<V>
json::ReadResult<> read_tagged_alternative(V& target, size_t index, const nlohmann::json& content) {
    return detail::ErasedKind<V>::read_content(&target, index, content);
}

// ---- Typed access through the erased operations --------------------------------------

template <class T>
json::ReadResult<T> read_kind_text(json::TextReader& reader) {
    T value{};
    if (auto read = kind_ops<T>().read_text(reader, &value); !read)
        return std::unexpected(read.error());
    return value;
}

template <class T>
json::ReadResult<T> read_kind_value(const nlohmann::json& json_value, ValueMode mode) {
    T value{};
    if (auto read = kind_ops<T>().read_value(json_value, &value, mode); !read)
        return std::unexpected(read.error());
    return value;
}

template <class T>
void write_kind_text(std::string& out, const T& value) {
    kind_ops<T>().write_text(out, &value);
}

template <class T>
nlohmann::json kind_to_value(const T& value) {
    nlohmann::json out;
    kind_ops<T>().to_value(out, &value);
    return out;
}

// A set: read from an array (repeats collapse), written as an array in ascending order.
template <class T>
struct Kind<std::set<T>> {
    static json::ReadResult<std::set<T>> from_list(json::ReadResult<std::vector<T>> list) {
        if (!list)
            return std::unexpected(list.error());
        return std::set<T>(std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
    }
    static json::ReadResult<std::set<T>> read_text(json::TextReader& reader) {
        return from_list(read_kind_text<std::vector<T>>(reader));
    }
    static json::ReadResult<std::set<T>> read_value(const nlohmann::json& value, ValueMode mode) {
        return from_list(read_kind_value<std::vector<T>>(value, mode));
    }
    static void write_text(std::string& out, const std::set<T>& set) {
        write_kind_text(out, std::vector<T>(set.begin(), set.end()));
    }
    static nlohmann::json to_value(const std::set<T>& set) {
        return kind_to_value(std::vector<T>(set.begin(), set.end()));
    }
    static bool is_empty(const std::set<T>& set) { return set.empty(); }
};

// ---- Field builders ----------------------------------------------------------------

namespace detail {

template <class M>
struct MemberTraits;
template <class R, class T>
struct MemberTraits<T R::*> {
    using Record = R;
    using Type = T;
};

template <auto Member>
void* member_access(void* record) {
    using R = typename MemberTraits<decltype(Member)>::Record;
    return &(static_cast<R*>(record)->*Member);
}

template <auto Member>
FieldSpec field(std::string_view key, Presence presence) {
    using T = typename MemberTraits<decltype(Member)>::Type;
    return FieldSpec{key, {}, presence, WhenWritten::always, &kind_ops<T>(), &member_access<Member>};
}

}  // namespace detail

// A field whose key must be present.
template <auto Member>
FieldSpec required(std::string_view key) {
    using T = typename detail::MemberTraits<decltype(Member)>::Type;
    static_assert(!detail::IsOptional<T>::value, "an optional member is `optional` or `defaulted`");
    return detail::field<Member>(key, Presence::required);
}

// A field whose missing key or null means "no value" (the member is a std::optional);
// the array form still needs its element.
template <auto Member>
FieldSpec optional(std::string_view key) {
    using T = typename detail::MemberTraits<decltype(Member)>::Type;
    static_assert(detail::IsOptional<T>::value, "an optional field needs a std::optional member");
    return detail::field<Member>(key, Presence::optional);
}

// A field whose missing key takes the type's natural default (empty text or list,
// false, 0, null, no value); it may also be left off the end of the array form.
template <auto Member>
FieldSpec defaulted(std::string_view key) {
    return detail::field<Member>(key, Presence::defaulted);
}

// A field whose missing key takes the value made by `MakeDefault()`.
template <auto Member, auto MakeDefault>
FieldSpec defaulted(std::string_view key) {
    using R = typename detail::MemberTraits<decltype(Member)>::Record;
    FieldSpec field = detail::field<Member>(key, Presence::defaulted);
    field.set_default = [](void* record) { static_cast<R*>(record)->*Member = MakeDefault(); };
    return field;
}

// The fields of the declared record held in `Member`, read and written as this record's
// own at this place of its declaration: a record that is another one with keys added.
// One level deep: the record held declares no flattened record of its own.
template <auto Member>
FieldSpec flattened() {
    using T = typename detail::MemberTraits<decltype(Member)>::Type;
    static_assert(DeclaredRecord<T>, "only a declared record is flattened");
    FieldSpec field;
    field.member = &detail::member_access<Member>;
    field.flattened = []() -> const RecordSpec& { return record_spec(std::type_identity<T>{}); };
    return field;
}

// ---- Front doors -------------------------------------------------------------------

// Reads a whole stored document: exactly one value, white space around it allowed.
template <class T>
Result<T> read_from_text(std::string_view text) {
    json::TextReader reader(text);
    auto value = read_kind_text<T>(reader);
    if (!value)
        return fail(value.error().text());
    if (auto end = reader.end(); !end)
        return fail(end.error().text());
    return std::move(*value);
}

template <class T>
Result<T> read_from_value(const nlohmann::json& value) {
    auto read = read_kind_value<T>(value, ValueMode::plain);
    if (!read)
        return fail(std::move(read.error().message));
    return std::move(*read);
}

template <class T>
std::string write_text(const T& value) {
    std::string out;
    write_kind_text(out, value);
    return out;
}

template <class T>
nlohmann::json to_value(const T& value) {
    return kind_to_value(value);
}

}  // namespace tovik::records
