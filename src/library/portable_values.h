#pragma once
// Copying a JSON value (typically one action's settings) for sharing outside this computer:
// texts and field names that hold a local file reference or a credential are refused, and
// fields that name private data are left out while the kind of local setup that the
// receiving user must provide instead is recorded.

#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::library {

// The local setup a shared task asks its installer for: "website_session", "local_file"
// and "provider_connection" for the fields left out of its settings, and "provided_items"
// for the items left out of its item lists. Each text at most once, in ascending byte order.
using SetupRequirements = std::set<std::string>;

// The portable copy of `value`. Object members are visited in ascending key order; a member
// whose key names private data (store::is_sensitive_field_key) is left out and its setup
// kind added to `kinds`. Fails with one of the lower-case fragments "a value contains a
// local file reference or credential" or "a field name contains a local file reference or
// credential", for the caller to embed in its own sentence; `kinds` may then hold kinds
// added before the failure. Pure; any thread.
Result<nlohmann::json> check_value_is_portable(const nlohmann::json& value, SetupRequirements& kinds);

}  // namespace tovik::library
