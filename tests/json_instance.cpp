// The one compiled copy of the JSON value's member functions that test units use (see
// json_instance.h). Built optimised, like the libraries.

#include <nlohmann/json.hpp>

template class nlohmann::basic_json<>;
