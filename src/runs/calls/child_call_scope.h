#pragma once
// The websites a called child may use as its parent's and its own marketplace authority
// stand now, and the check that the child's frozen steps stay inside them. Reads only, on
// the caller's connection and inside its transaction if any.

#include <optional>
#include <string_view>

#include "browser/live_run_services.h"
#include "records/marketplace/release_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/called_run_scope.h"

namespace tovik::runs {

// Nothing for a run that is no called child. The parent's current marketplace authority
// must be the one the call froze; the child's own authority narrows the websites; a child
// left without any website must run in its own local session.
Result<std::optional<task_calls::VerifiedCallScope>> verify_child_call_authority(
    store::Database& connection, std::string_view run_id, const records::TrustConfiguration& trust);

// The same with the built-in trust configuration.
Result<std::optional<task_calls::VerifiedCallScope>> resolve_child_call_authority(store::Database& connection,
                                                                                  std::string_view run_id);

// The websites the controlled browser lets a called child's pane use: the child's verified
// scope under its invocation and assigned profile; nothing for a run that is no child.
Result<std::optional<browser::ScopeAuthority>> child_call_browser_authority(store::Database& connection,
                                                                            std::string_view run_id);

// The child's scope after every step run of the child (repair settings first) was checked
// against it; a run that is no called child is refused.
Result<task_calls::VerifiedCallScope> load_child_call_frozen_steps(store::Database& connection,
                                                                   std::string_view child_run_id,
                                                                   const records::TrustConfiguration& trust);

}  // namespace tovik::runs
