#pragma once
// What a portable task can do and which websites it reaches, in plain words, for the
// reviews before a task is shared, installed or adopted.

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/marketplace_records.h"
#include "records/marketplace/portable_task.h"

namespace tovik::workers {

// {"abilities": [...], "websites": [...], "origins": [...]}, each sorted by bytes without
// repeats: the ability labels of the task's planned enabled steps (repeated groups with
// their body steps) and of the child tasks its enabled call steps target, the host names
// of their web addresses, and the origins of those with an http or https address. Pure;
// never fails.
nlohmann::json derive_task_permissions(const records::PortableMarketplaceTask& task);

// The same actions as the scope a signed release must declare for them: the origins above
// as `websites` and the release capability of each action type as `capabilities`, both
// sorted by bytes without repeats. Pure; never fails.
records::ReleaseScope derive_release_scope(const records::PortableMarketplaceTask& task);

}  // namespace tovik::workers
