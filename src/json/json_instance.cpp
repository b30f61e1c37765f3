// The one compiled copy of the JSON value's member functions that every library and test
// unit uses (see json_instance.h). Built optimised, like the libraries; its writer is
// compiled beside it, in json_serializer_instance.cpp, so that neither unit alone holds up
// a build.

#include <nlohmann/json.hpp>

template class nlohmann::basic_json<>;
