#pragma once
// Every library and test unit reads this through its precompiled header: the JSON value's
// member functions and its writer are compiled once (json_instance.cpp and
// json_serializer_instance.cpp) instead of again in every unit that builds, reads or
// writes a value (a fifth less code and a twentieth less compile time in a JSON-heavy
// library unit; tests are built without optimisation, so nothing is lost there by not
// having the bodies at hand).

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
