#pragma once
// The column values of the step AI configuration views: a NULL becomes JSON null, and a
// JSON-text column that does not read as JSON becomes the view's fixed fallback.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"

namespace tovik::step_config {

using json::integer_or_null;
using json::text_or_null;

// The value of a whole JSON document (white space around it allowed); `fallback` when the
// column is NULL or its text is not one JSON value.
using json::decoded_or;

}  // namespace tovik::step_config
