#pragma once
// The field builders of amounts (US dollars, seconds): floating-point fields whose
// value, when it is not finite, both writers write as null. The text writer already
// writes a non-finite number as null; these builders make the value writer agree, so an
// amount embedded in a larger JSON value is null there as well rather than a NaN number.
// Include in the .cpp files that declare records holding amounts.

#include <optional>
#include <string_view>
#include <type_traits>

#include "records/engine/json_forms.h"

namespace tovik::records {

// An amount that may be absent (a std::optional<double> member); null reads as absent.
template <auto Member>
FieldSpec optional_amount(std::string_view key) {
    static_assert(std::is_same_v<typename detail::MemberTraits<decltype(Member)>::Type, std::optional<double>>);
    FieldSpec field = optional<Member>(key);
    field.kind = &finite_optional_f64_kind();
    return field;
}

// An amount that is always held (a double member).
template <auto Member>
FieldSpec required_amount(std::string_view key) {
    static_assert(std::is_same_v<typename detail::MemberTraits<decltype(Member)>::Type, double>);
    FieldSpec field = required<Member>(key);
    field.kind = &finite_f64_kind();
    return field;
}

}  // namespace tovik::records
