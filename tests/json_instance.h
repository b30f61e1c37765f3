#pragma once
// Every test unit reads this through the tests' precompiled header: the JSON value's
// member functions are compiled once, in json_instance.cpp, instead of once in every test
// unit that uses them (tests are built without optimisation, so nothing is lost by not
// having their bodies at hand).

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
