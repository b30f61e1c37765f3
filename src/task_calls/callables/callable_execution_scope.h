#pragma once
// Whether a callable version can be executed (or published) as a one-level call: a sound
// snapshot whose results come from recorded returns, with no nested call, bounded repeated
// groups, no reserved output name and a plan whose every node carries actions. Pure.

#include "records/task_calls/callable_snapshot.h"
#include "support/result.h"

namespace tovik::task_calls {

// Nothing, or the first reason that keeps the snapshot out of execution.
Result<> check_callable_execution_scope(const records::Snapshot& snapshot);

// Every output port reads the recorded return of the last action of an enabled plan node
// whose step type produces that kind of output.
Result<> check_callable_return_sources(const records::Snapshot& snapshot);

}  // namespace tovik::task_calls
