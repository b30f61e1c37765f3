#pragma once
// The name of the browser profile a task is given for its own website work, and that name
// following the task's when the task is renamed.

#include <cstdint>
#include <string>
#include <string_view>

#include "store/sqlite/connection.h"
#include "support/result.h"

namespace tovik::browser {

// The name of the profile made for the task named `task_name`: the name and " browser".
std::string task_profile_name(std::string_view task_name);

// After the task `worker_id` was renamed from `old_name` to `new_name`, on the caller's
// connection (inside its transaction): the task's profile takes the new task's profile name
// when it still bears the one made for the old name and no other task uses it. A profile
// the person named, or one shared with another task, keeps its name. The store's text on
// failure.
Result<> follow_task_rename(store::Database& connection, std::string_view worker_id, std::string_view old_name,
                            std::string_view new_name, std::int64_t now);

}  // namespace tovik::browser
