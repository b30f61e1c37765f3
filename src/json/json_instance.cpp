// The one compiled copy of the JSON value's member functions and of its writer that every
// library and test unit uses (see json_instance.h). Built optimised, like the libraries.

#include <nlohmann/json.hpp>

template class nlohmann::basic_json<>;
template class nlohmann::detail::serializer<nlohmann::json>;
