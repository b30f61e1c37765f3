#pragma once
// The website check of all the actions of a task package or release before it is shared,
// packaged, installed or adopted: every configured address, repeated group and pinned
// reader stays inside the websites the actions declare, and the websites and release
// capabilities the enabled actions use. Pure; any thread.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::task_calls {

// One action of a release or package, in its action order. `settings` must outlive the call.
struct SourceAction {
    std::string_view step_type;
    const nlohmann::json* settings = nullptr;
    bool enabled = false;
};

// What the enabled actions use, each list sorted byte-wise without repeats.
struct SourcesUsed {
    std::vector<std::string> origins;
    std::vector<std::string> capabilities;
};

// Disabled actions are checked like enabled ones but add nothing to the result. Fails with
// the first sentence of the repeated-group, address and pinned-reader checks, "Only page
// readers support a pinned source." for a pinned action that is not a page reader, and
// "The pinned source page must belong to a website this release already uses." when an
// enabled pinned reader's page lies on no website the enabled actions use.
Result<SourcesUsed> validate_pinned_sources(std::span<const SourceAction> actions);

}  // namespace tovik::task_calls
