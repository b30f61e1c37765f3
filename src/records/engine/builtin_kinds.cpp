// The value kinds every record may hold: text, booleans, whole numbers of four widths,
// floating-point numbers (plain and as amounts) and any JSON value.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/text_reader.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "records/engine/record_engine.h"

namespace tovik::records {

namespace {

// The cast is unchecked. Each table of operations below receives bare pointers, so its caller must
// pass the address of a live object of exactly the type that table serves. The field builders keep
// this rule by choosing the table from the member's own type.
template <class T>
T& as(void* value) {
    return *static_cast<T*>(value);
}
template <class T>
const T& as(const void* value) {
    return *static_cast<const T*>(value);
}

// T{} value-initialises: 0 for numbers, false, empty text, and null for a JSON value.
template <class T>
void reset_to_default(void* value) {
    as<T>(value) = T{};
}

// Numbers and booleans have no empty state, so 0 and false count as held values.
template <class T>
bool never_empty(const void*) {
    return false;
}

// Left undefined for other types, so asking for an integer kind of an unlisted width fails to
// compile. `word` names the type in failures; `negative` says whether numbers below zero are
// accepted.
template <class T>
struct IntegerTraits;
template <>
struct IntegerTraits<uint16_t> {
    static constexpr std::string_view word = "u16";
    static constexpr bool negative = false;
};
template <>
struct IntegerTraits<uint32_t> {
    static constexpr std::string_view word = "u32";
    static constexpr bool negative = false;
};
template <>
struct IntegerTraits<uint64_t> {
    static constexpr std::string_view word = "u64";
    static constexpr bool negative = false;
};
template <>
struct IntegerTraits<int64_t> {
    static constexpr std::string_view word = "i64";
    static constexpr bool negative = true;
};

// Tests a parsed number by its sort before any narrowing. For u16, 65535 fits and 65536 does not.
// A negative number is judged by its sort alone, so -1 fails for u16 and passes for i64. A number
// of the floating sort is refused whatever its value.
template <class T>
bool integer_fits(const json::Number& number) {
    switch (number.sort) {
    case json::Number::Sort::non_negative: return number.non_negative <= std::numeric_limits<T>::max();
    case json::Number::Sort::negative: return IntegerTraits<T>::negative;
    case json::Number::Sort::floating: return false;
    }
    return false;
}

// Narrows only after the range test, so the casts below never lose digits from a non-negative
// number. The failure carries the type's largest value, 65535 for u16, widened to 64 bits so that
// one function serves every width.
template <class T>
json::ReadResult<T> checked_integer(const json::Number& number) {
    using Traits = IntegerTraits<T>;
    if (!integer_fits<T>(number))
        return std::unexpected(detail::integer_failure(
            number, Traits::word, static_cast<uint64_t>(std::numeric_limits<T>::max()), Traits::negative));
    // The number is taken from the member that matches its sort. Only i64 reaches this branch, as
    // the unsigned types have already failed above.
    if (number.sort == json::Number::Sort::negative)
        return static_cast<T>(number.negative);
    return static_cast<T>(number.non_negative);
}

template <class T>
const KindOps& integer_kind() {
    // One table exists per T and lasts for the whole program, so field specs can keep its address.
    // Entries are positional: read text, read value, write text, make value, test empty, reset.
    static constexpr KindOps ops{
        [](json::TextReader& reader, void* value) -> json::ReadResult<> {
            auto number = reader.read_number(IntegerTraits<T>::word);
            if (!number)
                return std::unexpected(number.error());
            auto checked = checked_integer<T>(*number);
            // The failure was built from the number alone, so the reader that consumed the text
            // adds the position.
            if (!checked)
                return std::unexpected(reader.fix_position(checked.error()));
            // Stored only once both checks have passed, so a failed read leaves the old value in
            // place.
            as<T>(value) = *checked;
            return {};
        },
        [](const nlohmann::json& json_value, void* value, ValueMode) -> json::ReadResult<> {
            // A value that is no number fails here by its kind; a number that is out of range
            // fails in the check below.
            auto number = detail::number_of(json_value);
            if (!number)
                return std::unexpected(detail::value_kind_failure(json_value, IntegerTraits<T>::word));
            as<T>(value) = TRY(checked_integer<T>(*number));
            return {};
        },
        [](std::string& out, const void* value) { out += std::to_string(as<T>(value)); },
        [](nlohmann::json& out, const void* value) { out = as<T>(value); },
        never_empty<T>,
        reset_to_default<T>,
    };
    return ops;
}

// No sort is refused here, unlike the integer kinds: a whole number such as 2 is read as 2.0.
json::ReadResult<> read_double_text(json::TextReader& reader, void* value) {
    auto number = reader.read_number("f64");
    if (!number)
        return std::unexpected(number.error());
    as<double>(value) = number->as_double();
    return {};
}

json::ReadResult<> read_double_value(const nlohmann::json& json_value, void* value, ValueMode) {
    auto number = detail::number_of(json_value);
    if (!number)
        return std::unexpected(detail::value_kind_failure(json_value, "f64"));
    as<double>(value) = number->as_double();
    return {};
}

void write_double_text(std::string& out, const void* value) { json::write_double(out, as<double>(value)); }

// The text writer already writes a number that is not finite as null; the value form of
// an amount says the same, rather than holding a NaN number.
nlohmann::json finite_or_null(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

const KindOps& string_kind() {
    static constexpr KindOps ops{
        [](json::TextReader& reader, void* value) -> json::ReadResult<> {
            as<std::string>(value) = TRY(reader.read_string());
            return {};
        },
        [](const nlohmann::json& json_value, void* value, ValueMode) -> json::ReadResult<> {
            // This test must come first, because get_ref throws on a value of another type instead
            // of returning a failure.
            if (!json_value.is_string())
                return std::unexpected(detail::value_kind_failure(json_value, "a string"));
            as<std::string>(value) = json_value.get_ref<const std::string&>();
            return {};
        },
        [](std::string& out, const void* value) { json::write_string(out, as<std::string>(value)); },
        [](nlohmann::json& out, const void* value) { out = as<std::string>(value); },
        [](const void* value) { return as<std::string>(value).empty(); },
        reset_to_default<std::string>,
    };
    return ops;
}

const KindOps& bool_kind() {
    static constexpr KindOps ops{
        [](json::TextReader& reader, void* value) -> json::ReadResult<> {
            as<bool>(value) = TRY(reader.read_bool());
            return {};
        },
        [](const nlohmann::json& json_value, void* value, ValueMode) -> json::ReadResult<> {
            // Only true and false pass; the numbers 0 and 1 are refused.
            if (!json_value.is_boolean())
                return std::unexpected(detail::value_kind_failure(json_value, "a boolean"));
            as<bool>(value) = json_value.get<bool>();
            return {};
        },
        [](std::string& out, const void* value) { out += as<bool>(value) ? "true" : "false"; },
        [](nlohmann::json& out, const void* value) { out = as<bool>(value); },
        never_empty<bool>,
        reset_to_default<bool>,
    };
    return ops;
}

const KindOps& u16_kind() { return integer_kind<uint16_t>(); }
const KindOps& u32_kind() { return integer_kind<uint32_t>(); }
const KindOps& u64_kind() { return integer_kind<uint64_t>(); }
const KindOps& i64_kind() { return integer_kind<int64_t>(); }

// The value writer stores the double as it is, so a NaN stays a number there although the text
// form is null. Amounts use finite_f64_kind instead.
const KindOps& f64_kind() {
    static constexpr KindOps ops{
        read_double_text,
        read_double_value,
        write_double_text,
        [](nlohmann::json& out, const void* value) { out = as<double>(value); },
        never_empty<double>,
        reset_to_default<double>,
    };
    return ops;
}

// Accepts every JSON value, null included. Null is also the empty state, whereas an empty object,
// list or string counts as held.
const KindOps& any_json_kind() {
    static constexpr KindOps ops{
        [](json::TextReader& reader, void* value) -> json::ReadResult<> {
            as<nlohmann::json>(value) = TRY(reader.read_any());
            return {};
        },
        [](const nlohmann::json& json_value, void* value, ValueMode) -> json::ReadResult<> {
            as<nlohmann::json>(value) = json_value;
            return {};
        },
        [](std::string& out, const void* value) { json::write_value(out, as<nlohmann::json>(value)); },
        [](nlohmann::json& out, const void* value) { out = as<nlohmann::json>(value); },
        [](const void* value) { return as<nlohmann::json>(value).is_null(); },
        reset_to_default<nlohmann::json>,
    };
    return ops;
}

// Differs from f64_kind in the value writer alone.
const KindOps& finite_f64_kind() {
    static constexpr KindOps ops{
        read_double_text,
        read_double_value,
        write_double_text,
        [](nlohmann::json& out, const void* value) { out = finite_or_null(as<double>(value)); },
        never_empty<double>,
        reset_to_default<double>,
    };
    return ops;
}

const KindOps& finite_optional_f64_kind() {
    using O = std::optional<double>;
    // The ordinary optional kind supplies every operation but the value writer, so reading and
    // emptiness stay the same for amounts and other optional numbers.
    const KindOps& plain = kind_ops<O>();
    // Not constexpr, because the entries are copied from a table obtained by a run-time call. They
    // are filled in once, on the first call.
    static const KindOps ops{
        plain.read_text,
        plain.read_value,
        plain.write_text,
        [](nlohmann::json& out, const void* value) {
            const O& held = as<O>(value);
            // Absent and held but not finite both become null, so a held NaN reads back as absent.
            // The emptiness test still counts that NaN as held, since it looks only at whether the
            // optional has a value.
            out = held ? finite_or_null(*held) : nlohmann::json(nullptr);
        },
        plain.is_empty,
        plain.reset,
    };
    return ops;
}

}  // namespace tovik::records
