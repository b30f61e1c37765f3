#pragma once
// Named points between the durable steps of a backup and a restore. Tests that kill the
// process at one of them install a hook; without a hook a point does nothing.

#include <string_view>

namespace tovik::data_safety {

using CrashPointHook = void (*)(std::string_view point);

// Installs (or, with nullptr, removes) the hook. Set it before any data-safety work runs.
void set_crash_point_hook(CrashPointHook hook);

// Calls the hook, if one is installed, with `point`.
void reach_crash_point(std::string_view point);

}  // namespace tovik::data_safety
