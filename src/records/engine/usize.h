#pragma once
// The unsigned pointer-sized integer of records ("usize"): 64 bits wide on this target,
// like u64, but named "usize" in failure texts. It is a type of its own because
// std::size_t and uint64_t are one type here. Its JSON form is in "records/engine/usize_kind.h".

#include <compare>
#include <cstdint>

namespace tovik::records {

struct Usize {
    uint64_t value = 0;
    auto operator<=>(const Usize&) const = default;
};

}  // namespace tovik::records
