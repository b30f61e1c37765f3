/*
 * Keeps one shared set of callbacks and calls through it on behalf of the browser code. The
 * installed set is immutable and handed out by shared pointer, and the two wrappers turn a
 * callback that was not filled in into a refusal.
 */
#include "browser/live_run_services.h"

#include <memory>

#include "support/installed.h"

namespace tovik::browser {

namespace {

// Empty until the program installs its own; nothing is made before main.
support::Installed<std::shared_ptr<const LiveRunServices>> g_services;

}  // namespace

std::shared_ptr<const LiveRunServices> live_run_services() {
    std::shared_ptr<const LiveRunServices> services = g_services.get();
    // Callers need to test only the single callbacks, not the pointer: before installation each
    // callback is simply empty.
    return services ? services : std::make_shared<const LiveRunServices>();
}

void install_live_run_services(LiveRunServices services) {
    g_services.install(std::make_shared<const LiveRunServices>(std::move(services)));
}

Result<std::optional<ScopeAuthority>> read_scope_authority(const ScopeAuthorityReader& reader,
                                                           store::Database& connection, std::string_view run_id) {
    if (!reader)
        return fail(std::string(k_unchecked_websites));
    return reader(connection, run_id);
}

Result<std::string> accept_live_step_response(store::Database& connection, std::string_view profile_id,
                                              std::string_view run_id, std::string_view step_run_id,
                                              std::int64_t attempt_number) {
    auto services = live_run_services();
    // Calling an empty std::function throws, so the gap is answered here as an ordinary failure.
    if (!services->accept_live_step_response)
        return fail("This live step is no longer current.");
    return services->accept_live_step_response(connection, profile_id, run_id, step_run_id, attempt_number);
}

}  // namespace tovik::browser
