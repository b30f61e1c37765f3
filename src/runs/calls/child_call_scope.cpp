/*
 * Works out which websites a called child may use right now, by holding the scope stored with the
 * call against the marketplace authority of parent and child. The other functions all go through
 * verify_child_call_authority and differ in where the trust configuration comes from and in what
 * they build from the scope. Nothing is cached between calls, so each answer reflects the store as
 * the caller's connection sees it.
 */
#include "runs/calls/child_call_scope.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "marketplace/run_authority.h"
#include "marketplace/trust_configuration.h"
#include "runs/control/execution_control_state.h"
#include "store/sqlite/statement.h"
#include "task_calls/websites/called_action_websites.h"

namespace tovik::runs {

namespace {

// Two absent authorities match, and one absent against one present does not. When both are
// present, the id and the whole set of websites must be equal.
bool same_authority(const std::optional<marketplace::RunAuthority>& current,
                    const std::optional<records::InheritedBrowserAuthority>& frozen) {
    if (!current || !frozen)
        return !current && !frozen;
    return current->authority_id == frozen->authority_id && current->allowed_origins == frozen->origins;
}

}  // namespace

Result<std::optional<task_calls::VerifiedCallScope>> verify_child_call_authority(
    store::Database& connection, std::string_view run_id, const records::TrustConfiguration& trust) {
    auto scope = TRY(task_calls::verify_called_run_scope(connection, run_id));
    if (!scope)
        return scope;
    auto parent = TRY(marketplace::load_run_website_authority(connection, scope->parent_run_id, trust));
    // Any difference is refused, a wider authority included: frozen with {a} and now {a, b} fails
    // just as {a} and now {b} does.
    if (!same_authority(parent, scope->inherited_authority))
        return fail("This child call has no matching frozen parent marketplace authority. Start a reviewed new run; "
                    "retry cannot add inherited permission.");
    auto child = TRY(marketplace::load_run_website_authority(connection, scope->child_run_id, trust));
    // The child's own authority can only remove websites. A scope of {a, b} and a child allowed
    // {b, c} leaves {b}; a child without an authority keeps the scope as it is.
    if (child)
        std::erase_if(scope->origins,
                      [&](const std::string& origin) { return !child->allowed_origins.contains(origin); });
    if (!scope->origins.empty())
        return scope;
    // An empty set is accepted only for a run that owns its execution session, so callers can
    // receive a scope without any website.
    if (!TRY(run_owns_execution_session(connection, scope->child_profile_id, scope->child_run_id)))
        return fail("This child call has no common reviewed website authority.");
    return scope;
}

Result<std::optional<task_calls::VerifiedCallScope>> resolve_child_call_authority(store::Database& connection,
                                                                                  std::string_view run_id) {
    records::TrustConfiguration trust = TRY(marketplace::load_marketplace_trust_configuration());
    return verify_child_call_authority(connection, run_id, trust);
}

Result<std::optional<browser::ScopeAuthority>> child_call_browser_authority(store::Database& connection,
                                                                            std::string_view run_id) {
    auto scope = TRY(resolve_child_call_authority(connection, run_id));
    if (!scope)
        return std::optional<browser::ScopeAuthority>{};
    // Only the set of websites is moved out; the other members of the scope stay readable for the
    // rest of this initialiser.
    return std::optional<browser::ScopeAuthority>(
        browser::ScopeAuthority{scope->invocation_id, std::move(scope->origins), scope->child_profile_id});
}

Result<task_calls::VerifiedCallScope> load_child_call_frozen_steps(store::Database& connection,
                                                                   std::string_view child_run_id,
                                                                   const records::TrustConfiguration& trust) {
    auto scope = TRY(verify_child_call_authority(connection, child_run_id, trust));
    if (!scope)
        return fail("The child invocation has no verified browser scope.");
    // Repair settings take the place of the step's snapshot where they exist, so the settings
    // checked are the repaired ones.
    store::Statement statement = TRY(connection.prepare(
        "SELECT COALESCE(repair_config_json,config_json_snapshot) FROM worker_step_runs WHERE worker_run_id=?1 "
        "ORDER BY position,id"));
    TRY(statement.bind_all(child_run_id));
    while (TRY(statement.step())) {
        auto settings = json::parse(TRY(statement.row().optional_text(0)).value_or(""));
        if (!settings)
            return fail("The child's frozen browser settings are unreadable.");
        // The first step outside the scope ends the loop with its error. The scope is therefore
        // returned only after each step row has passed, and a child without step rows passes as
        // well.
        TRY(task_calls::check_called_action_websites(*settings, scope->origins));
    }
    return std::move(*scope);
}

}  // namespace tovik::runs
