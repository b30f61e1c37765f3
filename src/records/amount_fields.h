#pragma once
// The field builders of amounts (US dollars, seconds): floating-point fields whose
// value, when it is not finite, both writers write as null. The text writer already
// writes a non-finite number as null; these builders make the value writer agree, so an
// amount embedded in a larger JSON value is null there as well rather than a NaN number.
// Include in the .cpp files that declare records holding amounts.

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/json_forms.h"

namespace tovik::records {

namespace detail {

inline nlohmann::json finite_or_null(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}
inline nlohmann::json finite_or_null(const std::optional<double>& value) {
    return value ? finite_or_null(*value) : nlohmann::json(nullptr);
}

template <auto Member>
FieldSpec with_finite_value(FieldSpec field) {
    using R = typename MemberTraits<decltype(Member)>::Record;
    field.ops.to_value = [](nlohmann::json& object, std::string_view key, const void* record) {
        object[std::string(key)] = finite_or_null(static_cast<const R*>(record)->*Member);
    };
    return field;
}

}  // namespace detail

// An amount that may be absent (a std::optional<double> member); null reads as absent.
template <auto Member>
FieldSpec optional_amount(std::string_view key) {
    return detail::with_finite_value<Member>(optional<Member>(key));
}

// An amount that is always held (a double member).
template <auto Member>
FieldSpec required_amount(std::string_view key) {
    return detail::with_finite_value<Member>(required<Member>(key));
}

}  // namespace tovik::records
