#pragma once
// Adding to a stored time or count without overflowing: a sum past the largest 64-bit
// integer stops there. Pure.

#include <cstdint>
#include <limits>

namespace tovik::support {

// `a + b`, or the largest 64-bit integer when a positive `b` would carry the sum past it.
// Requires: a negative `b` does not carry the sum below the smallest 64-bit integer.
constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
        return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

}  // namespace tovik::support
