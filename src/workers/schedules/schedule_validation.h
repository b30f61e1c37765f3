#pragma once
// The checks a schedule passes before it is stored or its worker is enabled, and the
// preview of its next few runs. Pure: nothing reads the clock or the store unless said.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::workers {

// Whether the configuration is well formed for the type, refusing with the first failed
// rule's sentence ("Choose a valid timezone", "Choose a valid time", "Add at least one
// recurrence rule", ...). "manual", "hourly" and types this program does not know pass.
Result<> validate_schedule_config(std::string_view schedule_type, const nlohmann::json& configuration);

// The schedule's next run after `now` (none for "manual"), or "Choose a future date and
// time before enabling this task." for a "once" schedule without one and "This schedule
// has no upcoming run. Review its dates and times before enabling this task." otherwise.
Result<std::optional<int64_t>> check_schedule_has_upcoming_run(std::string_view schedule_type,
                                                                std::string_view schedule_config, int64_t now);

// The refusal of a stored configuration text that is not JSON; the reader's own error is
// dropped.
std::string invalid_schedule_configuration_error(std::string_view read_error);

// Up to three runs in ascending order, each counted from the one before as the scheduler
// would count it, starting after `now`; empty for "manual". Refuses a text that is not
// JSON with "The schedule could not be read.", then as the two checks above.
Result<std::vector<int64_t>> preview_worker_schedule(std::string_view schedule_type,
                                                     std::string_view schedule_config, int64_t now);

}  // namespace tovik::workers
