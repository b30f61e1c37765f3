#pragma once
// The fixed catalogue of campaign kinds (marketing, marketplace buying, job applications
// and any other task) and the typed decisions, the blueprint fields, each kind offers. It
// is built from constants on every call and is the same for every user. Pure, any thread.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::campaigns {

// The JSON array of the four kind definitions in the order marketing, marketplace, jobs,
// custom; each with `id`, `label`, `taskKinds`, `description` and `fields`.
nlohmann::json list_campaign_type_definitions();

// A copy of the first element of `definitions` (an array) whose text `id` equals
// `task_kind` exactly, or nothing (also when `definitions` is not an array).
std::optional<nlohmann::json> find_campaign_type_definition(std::string_view task_kind,
                                                            const nlohmann::json& definitions);

}  // namespace tovik::campaigns
