#pragma once
// The identity of the code that shapes the store: the upgrade list and everything it can
// call, the same for every program of one build (the window, tovik-invoke, the tests), and
// another one after any change to that code.

#include <string_view>

namespace tovik::upgrade {

// Sixty-four hexadecimal digits made at build time from the libraries the upgrade list is
// linked with. Any thread; never fails.
std::string_view schema_code_identity();

}  // namespace tovik::upgrade
