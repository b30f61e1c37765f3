#pragma once
// The calls of a bundle's parent pinned to the callable versions that installing its
// children published on this side. Pure; any thread.

#include <map>
#include <string>

#include "records/marketplace/portable_task.h"
#include "records/task_calls/callable_types.h"
#include "support/result.h"

namespace tovik::library {

// By member key ("child-" and the child's 1-based position), the pin of the version the
// installed child published.
using InstalledChildren = std::map<std::string, records::CallableVersionPin>;

// Rewrites every "call_task" step of `task`'s plan, and the call action that step lists,
// to call the installed version of the child its settings name. Fails with the call
// settings reader's text, "The bundled child was not installed." when the named child is
// not in `children` (with no children every call fails so), or "Missing bundled call
// action." when the plan step lists no call action. `task` may be partly rewritten after
// a failure; the caller discards it.
Result<> check_bundled_children_installed(records::PortableMarketplaceTask& task,
                                          const InstalledChildren& children);

}  // namespace tovik::library
