#pragma once
// Whether a run is the child of a task call, and if so under which proven invocation and
// inside which websites it may work.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "records/marketplace/run_authority_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::task_calls {

struct VerifiedCallScope {
    std::string invocation_id;
    std::string parent_run_id;
    std::string parent_step_run_id;
    std::string child_run_id;
    std::string child_profile_id;
    std::string status;
    std::optional<records::InheritedBrowserAuthority> inherited_authority;
    std::set<std::string> origins;  // the version's declared websites, narrowed by the inherited authority
};

// Nothing for a missing run or one that is no called child. A run in the called mode
// without an invocation, or an invocation whose run left that mode or its pinned task, is
// refused so that it gets no browser access; the frozen copy is proven again. Reads on the
// caller's connection.
Result<std::optional<VerifiedCallScope>> verify_called_run_scope(store::Database& connection, std::string_view run_id);

}  // namespace tovik::task_calls
