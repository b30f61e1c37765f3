#pragma once
// The screening that keeps secrets, local account and session references and local file
// paths out of every value that enters or leaves a task call and out of every published
// callable snapshot. It only refuses; nothing is removed or masked. Pure; any thread.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::task_calls {

// The first finding, depth-first: a refused member key, credential material or a local
// file address at the start of a text, or an http(s) address with credentials. Callers
// bound the value's structure first; the walk has no depth limit of its own.
Result<> screen_callable_value(const nlohmann::json& value);

// Whether a form-encoded query names a credential parameter (token, api key, password,
// signature and the like, compared without case, "-" and "_").
bool query_names_credential(std::string_view query);

}  // namespace tovik::task_calls
