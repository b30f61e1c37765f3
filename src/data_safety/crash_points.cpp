/*
 * Keeps one process-wide hook in an atomic, loaded once per point, so removing it meanwhile cannot
 * cause a null call.
 */
#include "data_safety/crash_points.h"

#include <atomic>

namespace tovik::data_safety {

namespace {
std::atomic<CrashPointHook> installed_hook{nullptr};
}

void set_crash_point_hook(CrashPointHook hook) { installed_hook.store(hook); }

void reach_crash_point(std::string_view point) {
    if (auto hook = installed_hook.load())
        hook(point);
}

}  // namespace tovik::data_safety
