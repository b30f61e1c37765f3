#pragma once
// The kinds of recorded output a step type produces: an item list ("items"), a calculated
// summary ("calculation") or a comparison of two inputs ("comparison"). Task calls ask it
// whether a step can supply what a call's input or result expects.

#include <string_view>

namespace tovik::items {

// True only for the fixed pairs of step type and kind; both compared exactly. Pure.
bool step_type_produces_kind(std::string_view step_type, std::string_view kind);

}  // namespace tovik::items
