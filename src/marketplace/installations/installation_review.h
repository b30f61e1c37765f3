#pragma once
// The local review of an installed worker: what the user changed since the installation,
// step by step and in the task's own settings, with each step that the creator changed too
// between the installed and the reviewed release. A release review shows it so that an
// update does not silently discard the user's work. Reads on the caller's connection.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/portable_task.h"
#include "store/sqlite/database.h"

namespace tovik::marketplace {

// {available: true, steps, settings} for the worker installed from `previous`, compared
// with `current`:
// - steps: one entry per plan step the user added, edited or removed since installation,
//   in the active plan's order then the removed ones: {label, change ("added", "edited",
//   "removed"), details (what was edited, or null), alsoChanged, creatorDetails ("step
//   removed" or "step settings" when the creator changed that step too, else null)};
// - settings: one text per local change of the task's name, purpose, description,
//   schedule, website session, open plan draft, data connections, workstreams, category
//   and website permissions.
// The installation's plan is the plan version of the last adopted update, else the plan
// version the installation created; the actions are compared with `previous`'s, as the
// worker's actions keep no history. {available: false} when the worker, either plan or
// a store read is missing or fails.
nlohmann::json local_installation_review(store::Database& connection, std::string_view worker_id,
                                         const records::PortableMarketplaceTask& previous,
                                         const records::PortableMarketplaceTask& current);

}  // namespace tovik::marketplace
