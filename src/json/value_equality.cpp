/*
 * Compares two JSON values by walking both in step and stopping at the first difference. Integers
 * are settled first, because the library may hold the same number in signed or unsigned storage;
 * after that the types must match, and arrays and objects recurse into their children.
 */
#include "json/value_equality.h"

#include <nlohmann/json.hpp>

namespace tovik::json {

namespace {

bool is_integer(const nlohmann::json& value) {
    return value.is_number_integer();  // signed or unsigned storage
}

}  // namespace

bool values_equal(const nlohmann::json& left, const nlohmann::json& right) {
    if (is_integer(left) || is_integer(right)) {
        if (!is_integer(left) || !is_integer(right))
            return false;
        bool left_negative = left.is_number_integer() && !left.is_number_unsigned() &&
                             left.get<int64_t>() < 0;
        bool right_negative = right.is_number_integer() && !right.is_number_unsigned() &&
                              right.get<int64_t>() < 0;
        // Signs must agree before the unsigned comparison below: read as uint64_t, -1 would become
        // 18446744073709551615 and equal that number.
        if (left_negative != right_negative)
            return false;
        if (left_negative)
            return left.get<int64_t>() == right.get<int64_t>();
        return left.get<uint64_t>() == right.get<uint64_t>();
    }
    if (left.type() != right.type())
        return false;
    switch (left.type()) {
    case nlohmann::json::value_t::array: {
        if (left.size() != right.size())
            return false;
        for (size_t i = 0; i < left.size(); ++i)
            if (!values_equal(left[i], right[i]))
                return false;
        return true;
    }
    case nlohmann::json::value_t::object: {
        if (left.size() != right.size())
            return false;
        auto l = left.begin();
        auto r = right.begin();
        // Both objects keep their members sorted by key, so stepping together pairs equal keys
        // whatever order they were inserted in.
        for (; l != left.end(); ++l, ++r)
            if (l.key() != r.key() || !values_equal(l.value(), r.value()))
                return false;
        return true;
    }
    default: return left == right;
    }
}

}  // namespace tovik::json
