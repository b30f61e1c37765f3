#pragma once
// Whether a worker's drafting actions (seller messages, tailored résumés and cover letters)
// have what they need to prepare a draft: for a task installed from the library, a saved
// AI account; for a task of one's own, a recipe that generates seller messages.

#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "store/app_tables/library_installations.h"
#include "support/result.h"

namespace tovik::workers {

// Whether the worker was installed from the task library.
using store::worker_has_library_installation;

// The refusal of a drafting action of an installed task that has no saved AI account;
// none when it may draft. `run_id` names the run whose plan applies (none: the active
// plan).
Result<std::optional<std::string>> resolve_drafting_action_account(store::Database& connection,
                                                                   std::string_view worker_id,
                                                                   std::optional<std::string_view> run_id,
                                                                   std::string_view worker_step_id,
                                                                   std::string_view step_type);

// None when the "prepare_marketplace_messages" action may run, else the sentence to show
// (a store failure included). Reads only.
std::optional<std::string> check_seller_message_setup(store::Database& connection, std::string_view worker_id,
                                                      std::string_view worker_step_id,
                                                      std::optional<std::string_view> run_id);

}  // namespace tovik::workers
