#pragma once
// The calls between a bundle's parent and the children it carries: each call pinned to
// the exact instructions of a child in the bundle, every child called, and every call
// runnable as the parent's plan shows it. Pure; any thread.

#include <cstddef>
#include <string>

#include "records/marketplace/portable_task.h"
#include "support/result.h"

namespace tovik::library {

// The child named "child-" and its 1-based position in `children`.
std::string bundle_child_key(size_t index);

// Requires: `bundle` has children and a portable parent plan.
// Fails with "A call does not match the exact child instructions in this bundle." when an
// enabled call names no child of the bundle or pins a digest other than that child's
// `portable_task_digest`; "The bundle contains a child that no step calls." when a child
// is the target of no enabled call step; and "This bundle includes a step that cannot run
// as displayed." when a call's settings are no runnable call, the calls do not resolve
// against the children with their data flow, or an enabled call step is not carried by
// exactly one enabled action holding that very call.
Result<> check_bundle_calls(const records::PortableMarketplaceTask& bundle);

}  // namespace tovik::library
