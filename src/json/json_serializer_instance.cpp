// The one compiled copy of the JSON value's writer (see json_instance.h).

#include <nlohmann/json.hpp>

template class nlohmann::detail::serializer<nlohmann::json>;
