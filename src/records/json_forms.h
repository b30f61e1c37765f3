/*
 * Converts C++ values to and from JSON by choosing one `Kind<T>` for each type at compile time. A
 * `Kind` offers the same static functions for JSON text and for JSON values already held, and
 * lists, sets and optionals call the `Kind` of their inner type, so nested types resolve by
 * themselves. For records, the field builders turn a member pointer into a table of functions that
 * take the record as `void*`; the record engine works from that table, and each function leads
 * back to a `Kind`. Read failures travel up as `ReadError` until a front door turns them into a
 * failed `Result`.
 */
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
#include "records/record_engine.h"
#include "records/record_declaration.h"
#include "support/result.h"

namespace tovik::records {

// Argument-dependent lookup finds the overload, because the namespaces of `T` count as associated
// with `std::type_identity<T>`. A declaration next to the record is therefore enough, but it must
// come before the type is first used here, as the answer of a concept for a type may not change
// later.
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

// Left without a body on purpose of the lookup: a member whose type matches no specialization
// stops the build instead of getting some default form.
template <class T>
struct Kind;

namespace detail {

json::ReadError integer_failure(const json::Number& number, std::string_view word,
                                uint64_t max_non_negative, bool accepts_negative);
json::ReadError value_kind_failure(const nlohmann::json& value, std::string_view expected);
// The callers below take an empty answer to mean that the value is no number at all, and report
// the wrong kind rather than the wrong range.
std::optional<json::Number> number_of(const nlohmann::json& value);

// `word` names the type in failures, `max` bounds the non-negative side and `negative` says
// whether numbers below zero are taken. `max` is a `uint64_t` for signed and unsigned types alike,
// so one comparison in `integer_fits` serves them all.
template <class T>
struct IntegerTraits;
template <>
struct IntegerTraits<uint16_t> {
    static constexpr std::string_view word = "u16";
    static constexpr uint64_t max = std::numeric_limits<uint16_t>::max();
    static constexpr bool negative = false;
};
template <>
struct IntegerTraits<uint32_t> {
    static constexpr std::string_view word = "u32";
    static constexpr uint64_t max = std::numeric_limits<uint32_t>::max();
    static constexpr bool negative = false;
};
template <>
struct IntegerTraits<uint64_t> {
    static constexpr std::string_view word = "u64";
    static constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    static constexpr bool negative = false;
};
// The upper bound is 9223372036854775807, so a number one higher is refused here although it would
// fit a `uint64_t`.
template <>
struct IntegerTraits<int64_t> {
    static constexpr std::string_view word = "i64";
    static constexpr uint64_t max = std::numeric_limits<int64_t>::max();
    static constexpr bool negative = true;
};

// Call this after `integer_fits` has said yes. The casts check nothing: 70000 cast to `uint16_t`
// would silently become 4464, and a floating number would fall through to the non-negative branch.
template <class T>
T integer_from(const json::Number& number) {
    if (number.sort == json::Number::Sort::negative)
        return static_cast<T>(number.negative);
    return static_cast<T>(number.non_negative);
}

// The sort is judged before the size, since it decides which member of the number is meaningful.
// For `uint16_t`, 65535 fits, 65536 exceeds `max`, and -1 is refused by its sort; a floating
// number is refused whatever its value.
template <class T>
bool integer_fits(const json::Number& number) {
    using Traits = IntegerTraits<T>;
    switch (number.sort) {
    case json::Number::Sort::non_negative: return number.non_negative <= Traits::max;
    case json::Number::Sort::negative: return Traits::negative;
    case json::Number::Sort::floating: return false;
    }
    return false;
}

}  // namespace detail

// ---- Kinds -------------------------------------------------------------------------

template <>
struct Kind<std::string> {
    static json::ReadResult<std::string> read_text(json::TextReader& reader) {
        return reader.read_string();
    }
    static json::ReadResult<std::string> read_value(const nlohmann::json& value, ValueMode) {
        // The test has to come first: `get<std::string>()` throws on a value of another type,
        // while failures here are returned.
        if (!value.is_string())
            return std::unexpected(detail::value_kind_failure(value, "a string"));
        return value.get<std::string>();
    }
    static void write_text(std::string& out, const std::string& value) {
        json::write_string(out, value);
    }
    static nlohmann::json to_value(const std::string& value) { return value; }
    static bool is_empty(const std::string& value) { return value.empty(); }
};

template <>
struct Kind<bool> {
    static json::ReadResult<bool> read_text(json::TextReader& reader) { return reader.read_bool(); }
    static json::ReadResult<bool> read_value(const nlohmann::json& value, ValueMode) {
        if (!value.is_boolean())
            return std::unexpected(detail::value_kind_failure(value, "a boolean"));
        return value.get<bool>();
    }
    static void write_text(std::string& out, bool value) { out += value ? "true" : "false"; }
    static nlohmann::json to_value(bool value) { return value; }
    // `false` is a value and not an absence, so it never counts as empty. Numbers, records and
    // enumerations answer the same way.
    static bool is_empty(bool) { return false; }
};

// The constraint lists exact types, each with an `IntegerTraits` entry. Supporting a further width
// takes a change in both places.
template <class T>
    requires std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
             std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t>
struct Kind<T> {
    using Traits = detail::IntegerTraits<T>;
    static json::ReadResult<T> read_text(json::TextReader& reader) {
        auto number = reader.read_number(Traits::word);
        if (!number)
            return std::unexpected(number.error());
        // `integer_failure` sees the number but not the text it came from, so the reader adds the
        // position. The value path below has no text to point into and returns the failure as it
        // is.
        if (!detail::integer_fits<T>(*number))
            return std::unexpected(reader.fix_position(
                detail::integer_failure(*number, Traits::word, Traits::max, Traits::negative)));
        return detail::integer_from<T>(*number);
    }
    static json::ReadResult<T> read_value(const nlohmann::json& value, ValueMode) {
        auto number = detail::number_of(value);
        if (!number)
            return std::unexpected(detail::value_kind_failure(value, Traits::word));
        if (!detail::integer_fits<T>(*number))
            return std::unexpected(
                detail::integer_failure(*number, Traits::word, Traits::max, Traits::negative));
        return detail::integer_from<T>(*number);
    }
    static void write_text(std::string& out, T value) { out += std::to_string(value); }
    static nlohmann::json to_value(T value) { return value; }
    static bool is_empty(T) { return false; }
};

template <>
struct Kind<double> {
    static json::ReadResult<double> read_text(json::TextReader& reader) {
        auto number = reader.read_number("f64");
        if (!number)
            return std::unexpected(number.error());
        // No sort is refused here, unlike in the integer kinds, so `3` reads as 3.0. Whole numbers
        // above 2^53 may be rounded, as a double cannot hold each of them.
        return number->as_double();
    }
    static json::ReadResult<double> read_value(const nlohmann::json& value, ValueMode) {
        auto number = detail::number_of(value);
        if (!number)
            return std::unexpected(detail::value_kind_failure(value, "f64"));
        return number->as_double();
    }
    static void write_text(std::string& out, double value) { json::write_double(out, value); }
    static nlohmann::json to_value(double value) { return value; }
    static bool is_empty(double) { return false; }
};

// Any JSON value, held as read (null included).
template <>
struct Kind<nlohmann::json> {
    static json::ReadResult<nlohmann::json> read_text(json::TextReader& reader) {
        return reader.read_any();
    }
    static json::ReadResult<nlohmann::json> read_value(const nlohmann::json& value, ValueMode) {
        return value;
    }
    static void write_text(std::string& out, const nlohmann::json& value) {
        json::write_value(out, value);
    }
    static nlohmann::json to_value(const nlohmann::json& value) { return value; }
    // Null is the empty one here; `{}`, `[]` and `""` are values that count as present.
    static bool is_empty(const nlohmann::json& value) { return value.is_null(); }
};

template <class T>
struct Kind<std::optional<T>> {
    static json::ReadResult<std::optional<T>> read_text(json::TextReader& reader) {
        // The null test goes first because the inner kind may refuse null; on false, the same
        // reader goes on to the inner value. One effect is that for an optional of
        // `nlohmann::json` a null reads as no value, never as a held null.
        auto is_null = reader.read_null();
        if (!is_null)
            return std::unexpected(is_null.error());
        if (*is_null)
            return std::optional<T>{};
        auto inner = Kind<T>::read_text(reader);
        if (!inner)
            return std::unexpected(inner.error());
        return std::optional<T>(std::move(*inner));
    }
    static json::ReadResult<std::optional<T>> read_value(const nlohmann::json& value,
                                                         ValueMode mode) {
        if (value.is_null())
            return std::optional<T>{};
        auto inner = Kind<T>::read_value(value, mode);
        if (!inner)
            return std::unexpected(inner.error());
        return std::optional<T>(std::move(*inner));
    }
    static void write_text(std::string& out, const std::optional<T>& value) {
        if (value)
            Kind<T>::write_text(out, *value);
        else
            out += "null";
    }
    static nlohmann::json to_value(const std::optional<T>& value) {
        return value ? Kind<T>::to_value(*value) : nlohmann::json(nullptr);
    }
    // Looks at the holder and not at what it holds: an optional with an empty text inside is not
    // empty.
    static bool is_empty(const std::optional<T>& value) { return !value.has_value(); }
};

template <class T>
struct Kind<std::vector<T>> {
    static json::ReadResult<std::vector<T>> read_text(json::TextReader& reader) {
        // Looks at the next character before entering the array, so that the end of the input and
        // a value of another kind each get their own message.
        auto peeked = reader.parse_whitespace();
        if (!peeked)
            return std::unexpected(reader.peek_error("EOF while parsing a value"));
        if (*peeked != '[')
            return std::unexpected(reader.peek_invalid_type("a sequence"));
        std::vector<T> list;
        // `TRY` leaves the lambda, not `read_text`, when a step fails, which is why the lambda
        // states its return type and the outcome is checked again below. `list` belongs to the
        // outer function and is dropped on failure.
        auto read = reader.read_container(json::TextReader::Container::array, [&]() -> json::ReadResult<> {
            // One flag has to last for the whole array, because JSON wants a comma before each
            // element except the first.
            bool first = true;
            while (TRY(reader.has_next_element(first)))
                list.push_back(TRY(Kind<T>::read_text(reader)));
            return {};
        });
        if (!read)
            return std::unexpected(read.error());
        return list;
    }
    static json::ReadResult<std::vector<T>> read_value(const nlohmann::json& value,
                                                       ValueMode mode) {
        if (!value.is_array())
            return std::unexpected(detail::value_kind_failure(value, "a sequence"));
        std::vector<T> list;
        list.reserve(value.size());
        // The first element that fails ends the reading, so the caller gets a whole list or an
        // error. Read as a list of `uint32_t`, `[1,"x",3]` stops at the second element.
        for (const auto& element : value) {
            auto read = Kind<T>::read_value(element, mode);
            if (!read)
                return std::unexpected(read.error());
            list.push_back(std::move(*read));
        }
        return list;
    }
    static void write_text(std::string& out, const std::vector<T>& list) {
        out += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0)
                out += ',';
            Kind<T>::write_text(out, list[i]);
        }
        out += ']';
    }
    static nlohmann::json to_value(const std::vector<T>& list) {
        // Starts as an array because a default `nlohmann::json` is null; an empty list must give
        // `[]`.
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : list)
            array.push_back(Kind<T>::to_value(element));
        return array;
    }
    static bool is_empty(const std::vector<T>& list) { return list.empty(); }
};

// A set: read from an array (repeats collapse), written as an array in ascending order.
template <class T>
struct Kind<std::set<T>> {
    // Both readers go through the list form, so a set accepts just what a list of the same type
    // accepts, and a repeat is no failure: `[3,1,3]` becomes the set of 1 and 3 and is written
    // back as `[1,3]`. The list is taken by value so that its elements can be moved into the set.
    static json::ReadResult<std::set<T>> from_list(json::ReadResult<std::vector<T>> list) {
        if (!list)
            return std::unexpected(list.error());
        return std::set<T>(std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
    }
    static json::ReadResult<std::set<T>> read_text(json::TextReader& reader) {
        return from_list(Kind<std::vector<T>>::read_text(reader));
    }
    static json::ReadResult<std::set<T>> read_value(const nlohmann::json& value, ValueMode mode) {
        return from_list(Kind<std::vector<T>>::read_value(value, mode));
    }
    static void write_text(std::string& out, const std::set<T>& set) {
        out += '[';
        bool first = true;
        for (const auto& element : set) {
            if (!first)
                out += ',';
            first = false;
            Kind<T>::write_text(out, element);
        }
        out += ']';
    }
    static nlohmann::json to_value(const std::set<T>& set) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : set)
            array.push_back(Kind<T>::to_value(element));
        return array;
    }
    static bool is_empty(const std::set<T>& set) { return set.empty(); }
};

template <DeclaredRecord R>
struct Kind<R> {
    static const RecordSpec& spec() { return record_spec(std::type_identity<R>{}); }
    static json::ReadResult<R> read_text(json::TextReader& reader) {
        // The engine fills this record through an untyped pointer, so the spec must be the one
        // declared for `R`; nothing checks the match at run time. Value initialization gives plain
        // numbers and flags a defined value before any field is read. On failure the partly filled
        // record is dropped.
        R record{};
        auto read = read_record_text(reader, spec(), &record);
        if (!read)
            return std::unexpected(read.error());
        return record;
    }
    static json::ReadResult<R> read_value(const nlohmann::json& value, ValueMode mode) {
        R record{};
        auto read = read_record_value(value, spec(), &record, mode);
        if (!read)
            return std::unexpected(read.error());
        return record;
    }
    static void write_text(std::string& out, const R& record) {
        write_record_text(out, spec(), &record);
    }
    static nlohmann::json to_value(const R& record) {
        // Set to an object up front so that a record without fields gives `{}` and not null.
        nlohmann::json object = nlohmann::json::object();
        record_to_value(object, spec(), &record);
        return object;
    }
    static bool is_empty(const R&) { return false; }
};

// An enumerator and its text are linked by number alone: the engine answers with a position in the
// spec's list, and that position is cast to `E`. The enumerators must therefore count from 0
// without gaps, in the order of the list. `DocumentKind::cover_letter` is 1 and takes the second
// text, "cover_letter".
template <DeclaredEnum E>
struct Kind<E> {
    static const EnumSpec& spec() { return enum_spec(std::type_identity<E>{}); }
    static json::ReadResult<E> read_text(json::TextReader& reader) {
        auto index = read_enum_text(reader, spec());
        if (!index)
            return std::unexpected(index.error());
        return static_cast<E>(*index);
    }
    static json::ReadResult<E> read_value(const nlohmann::json& value, ValueMode mode) {
        auto index = read_enum_value(value, spec(), mode);
        if (!index)
            return std::unexpected(index.error());
        return static_cast<E>(*index);
    }
    // `at` throws `std::out_of_range` for an enumerator the spec has no text for, instead of
    // reading past the list.
    static std::string_view text_of(E value) { return spec().variants.at(static_cast<size_t>(value)); }
    static void write_text(std::string& out, E value) { json::write_string(out, text_of(value)); }
    static nlohmann::json to_value(E value) { return std::string(text_of(value)); }
    static bool is_empty(E) { return false; }
};

// The alternatives of the variant and the variants of the spec line up by position. The index is
// known at run time, but `emplace` needs it as a template argument; `read_content`,
// `read_by_index` and `read_alternative` lead from one to the other.
template <class V>
    requires DeclaredTagged<V>
struct Kind<V> {
    static const TaggedSpec& spec() { return tagged_spec(std::type_identity<V>{}); }

    template <size_t I>
    static json::ReadResult<> read_alternative(V& target, const nlohmann::json& content) {
        // Whatever the variant held is destroyed here and replaced by a default-constructed
        // alternative, which is then filled in place. Each alternative therefore has to be default
        // constructible.
        auto& alternative = target.template emplace<I>();
        return read_tagged_content(content, spec(), I, &alternative);
    }
    template <size_t... I>
    static json::ReadResult<> read_by_index(V& target, size_t index, const nlohmann::json& content,
                                            std::index_sequence<I...>) {
        // The fold tries the indexes in order and stops at the match. With three alternatives and
        // index 1, the first test gives false, the second reads the content and gives true, and
        // `||` skips the third.
        json::ReadResult<> result;
        ((index == I ? (result = read_alternative<I>(target, content), true) : false) || ...);
        return result;
    }
    // Has no `V` in its signature, so the engine can call it without knowing the variant type.
    // `target` must point to a `V`, as it does in both readers below, which pass the address of
    // their own local value.
    static json::ReadResult<> read_content(void* target, size_t index, const nlohmann::json& content) {
        return read_by_index(*static_cast<V*>(target), index, content,
                             std::make_index_sequence<std::variant_size_v<V>>{});
    }
    static json::ReadResult<V> read_text(json::TextReader& reader) {
        V value;
        // Even from text, the content reaches `read_content` as a JSON value, so one callback
        // serves both readers. Until it runs, `value` holds its first alternative.
        auto read = read_tagged_text(reader, spec(), TaggedTarget{&read_content, &value});
        if (!read)
            return std::unexpected(read.error());
        return value;
    }
    static json::ReadResult<V> read_value(const nlohmann::json& json_value, ValueMode mode) {
        V value;
        auto read = read_tagged_value(json_value, spec(), TaggedTarget{&read_content, &value}, mode);
        if (!read)
            return std::unexpected(read.error());
        return value;
    }
    static void write_text(std::string& out, const V& value) {
        // Relies on the spec listing its variants in the order of the alternatives. A variant left
        // valueless by an exception has the index `npos`, for which `at` throws.
        const auto& variant = spec().variants.at(value.index());
        out += '{';
        json::write_string(out, spec().tag);
        out += ':';
        json::write_string(out, variant.name);
        // False from the start because the tag is already in the object, so the first field also
        // needs its comma, as in `{"type":"a","x":1}`. A variant without content closes right
        // after the tag.
        bool first = false;
        std::visit(
            [&](const auto& alternative) {
                if (variant.content)
                    write_record_fields_text(out, *variant.content, &alternative, first);
            },
            value);
        out += '}';
    }
    static nlohmann::json to_value(const V& value) {
        const auto& variant = spec().variants.at(value.index());
        nlohmann::json object = nlohmann::json::object();
        std::visit(
            [&](const auto& alternative) {
                // `content` may be null for a variant that has no fields; otherwise it must
                // describe the very type of this alternative, whose address is passed on untyped.
                if (variant.content)
                    record_to_value(object, *variant.content, &alternative);
            },
            value);
        // Set after the fields, so the tag wins if a field uses the same key.
        object[std::string(spec().tag)] = std::string(variant.name);
        return object;
    }
    static bool is_empty(const V&) { return false; }
};

// ---- Field builders ----------------------------------------------------------------

namespace detail {

// Takes a member pointer type apart: for `&DocumentRef::id`, `Record` is `DocumentRef` and `Type`
// is `std::string`. This lets the builders work from the member pointer alone.
template <class M>
struct MemberTraits;
template <class R, class T>
struct MemberTraits<T R::*> {
    using Record = R;
    using Type = T;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Builds the functions through which the engine reaches one member. `Member` is a template
// argument, so the lambdas need no capture. Each casts the untyped pointer back to `R`, and so may
// be given nothing but a record of that type.
template <auto Member>
FieldOps field_ops() {
    using Traits = MemberTraits<decltype(Member)>;
    using R = typename Traits::Record;
    using T = typename Traits::Type;
    FieldOps ops;
    ops.read_text = [](json::TextReader& reader, void* record) -> json::ReadResult<> {
        auto value = Kind<T>::read_text(reader);
        if (!value)
            return std::unexpected(value.error());
        // Assigned after the read has succeeded, so a failing field leaves the member as it was.
        static_cast<R*>(record)->*Member = std::move(*value);
        return {};
    };
    ops.read_value = [](const nlohmann::json& json_value, void* record,
                        ValueMode mode) -> json::ReadResult<> {
        auto value = Kind<T>::read_value(json_value, mode);
        if (!value)
            return std::unexpected(value.error());
        static_cast<R*>(record)->*Member = std::move(*value);
        return {};
    };
    ops.write_text = [](std::string& out, const void* record) {
        Kind<T>::write_text(out, static_cast<const R*>(record)->*Member);
    };
    ops.to_value = [](nlohmann::json& object, std::string_view key, const void* record) {
        object[std::string(key)] = Kind<T>::to_value(static_cast<const R*>(record)->*Member);
    };
    ops.is_empty = [](const void* record) {
        return Kind<T>::is_empty(static_cast<const R*>(record)->*Member);
    };
    // For an enumeration, `T{}` is the enumerator numbered 0, which for `DocumentKind` is
    // `resume`.
    ops.set_default = [](void* record) { static_cast<R*>(record)->*Member = T{}; };
    return ops;
}

}  // namespace detail

// A field whose key must be present.
template <auto Member>
FieldSpec required(std::string_view key) {
    using T = typename detail::MemberTraits<decltype(Member)>::Type;
    // Without this check a null would pass for a required field, since the `Kind` of an optional
    // accepts null.
    static_assert(!detail::IsOptional<T>::value, "an optional member is `optional` or `defaulted`");
    return FieldSpec{key, {}, Presence::required, WhenWritten::always, detail::field_ops<Member>()};
}

// A field whose missing key or null means "no value" (the member is a std::optional);
// the array form still needs its element.
template <auto Member>
FieldSpec optional(std::string_view key) {
    using T = typename detail::MemberTraits<decltype(Member)>::Type;
    static_assert(detail::IsOptional<T>::value, "an optional field needs a std::optional member");
    return FieldSpec{key, {}, Presence::optional, WhenWritten::always, detail::field_ops<Member>()};
}

// A field whose missing key takes the type's natural default (empty text or list,
// false, 0, null, no value); it may also be left off the end of the array form.
template <auto Member>
FieldSpec defaulted(std::string_view key) {
    return FieldSpec{key, {}, Presence::defaulted, WhenWritten::always, detail::field_ops<Member>()};
}

// A field whose missing key takes the value made by `MakeDefault()`.
template <auto Member, auto MakeDefault>
FieldSpec defaulted(std::string_view key) {
    using Traits = detail::MemberTraits<decltype(Member)>;
    using R = typename Traits::Record;
    // Begins with the common functions and replaces `set_default` alone, so a field with its own
    // default is read and written like any other. `MakeDefault` runs each time a default is set,
    // which gives each record a fresh value.
    FieldOps ops = detail::field_ops<Member>();
    ops.set_default = [](void* record) { static_cast<R*>(record)->*Member = MakeDefault(); };
    return FieldSpec{key, {}, Presence::defaulted, WhenWritten::always, ops};
}

// ---- Front doors -------------------------------------------------------------------

// Reads a whole stored document: exactly one value, white space around it allowed.
template <class T>
Result<T> read_from_text(std::string_view text) {
    json::TextReader reader(text);
    auto value = Kind<T>::read_text(reader);
    if (!value)
        return fail(value.error().text());
    // Reading stops after one value, so this check is what refuses a text such as `{} x`, whose
    // first value is sound.
    if (auto end = reader.end(); !end)
        return fail(end.error().text());
    // `*value` is not a local variable name, so without the move it would be copied into the
    // result.
    return std::move(*value);
}

template <class T>
Result<T> read_from_value(const nlohmann::json& value) {
    // The mode is handed down through lists, sets and optionals to the records and enumerations
    // inside. A failure passes on its bare `message`, as a held value has no line or column to
    // name.
    auto read = Kind<T>::read_value(value, ValueMode::plain);
    if (!read)
        return fail(std::move(read.error().message));
    return std::move(*read);
}

// There is no failure result, but an exception passes through, such as the one for an enumerator
// without a text.
template <class T>
std::string write_text(const T& value) {
    std::string out;
    Kind<T>::write_text(out, value);
    return out;
}

// Dumping this value need not give the text of `write_text`. For an `EmployerBoardUpgradeEntry`
// the sorted object begins with `filterId`, while the declared order begins with `url`, so text
// that must keep a fixed key order has to come from `write_text`.
template <class T>
nlohmann::json to_value(const T& value) {
    return Kind<T>::to_value(value);
}

}  // namespace tovik::records
