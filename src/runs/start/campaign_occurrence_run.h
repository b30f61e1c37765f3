#pragma once
// A campaign occurrence carried out by its assigned worker: a live run marked as a
// campaign run that carries the occurrence, the assignment and the campaign's input, and
// keeps the worker's own next scheduled run for the end of the run to give back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::runs {

// Starts the run and answers its id. Fails with the store's text when the store cannot be
// opened, "Task not found" when the worker's next run cannot be read, the run engine's
// refusal unchanged, or "The Campaign Task started without a durable run record" when no
// run of the occurrence and assignment is found after the start. A run that started stays
// started whatever follows. Opens its own connections; any thread but the main one.
// Requires: `app.valid()`.
Result<std::string> start_campaign_occurrence_run(const platform::shell::AppHandle& app, std::string_view worker_id,
                                                  std::string_view occurrence_id, std::string_view assignment_id,
                                                  const nlohmann::json& campaign_input,
                                                  std::optional<std::int64_t> planned_for);

}  // namespace tovik::runs
