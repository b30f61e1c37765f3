/*
 * Converts a `Usize` to and from a JSON number, both for streamed text and for an already parsed
 * nlohmann value. The two readers obtain a `json::Number` in their own way and then share
 * `checked`, so both accept the same numbers. Writing needs no check.
 */
#pragma once
// The JSON form of `Usize`, for the files that declare records holding one.

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "records/engine/usize.h"

namespace tovik::records {

template <>
struct Kind<Usize> {
    static constexpr std::string_view word = "usize";
    static constexpr uint64_t max = std::numeric_limits<uint64_t>::max();

    // No comparison with `max` is needed, since it is the whole range of the held integer; `max`
    // only goes into the failure. A non-negative 3 becomes `Usize{3}`.
    static json::ReadResult<Usize> checked(const json::Number& number) {
        if (number.sort != json::Number::Sort::non_negative)
            return std::unexpected(detail::integer_failure(number, word, max, false));
        return Usize{number.non_negative};
    }
    static json::ReadResult<Usize> read_text(json::TextReader& reader) {
        auto number = reader.read_number(word);
        if (!number)
            return std::unexpected(number.error());
        auto count = checked(*number);
        // `checked` sees the number but not the reader, so its failure passes through
        // `fix_position` here.
        if (!count)
            return std::unexpected(reader.fix_position(count.error()));
        return count;
    }
    static json::ReadResult<Usize> read_value(const nlohmann::json& value, ValueMode) {
        auto number = detail::number_of(value);
        if (!number)
            return std::unexpected(detail::value_kind_failure(value, word));
        return checked(*number);
    }
    static void write_text(std::string& out, Usize count) { out += std::to_string(count.value); }
    static nlohmann::json to_value(Usize count) { return count.value; }
    // Zero is a real count, so even `Usize{0}` is not empty.
    static bool is_empty(Usize) { return false; }
};

}  // namespace tovik::records
