/*
 * Swaps each action identity in a copied interface's input targets for its identity in a release,
 * and fails as a whole when one is unknown.
 */
#include "library/reusable_inputs.h"

#include <variant>

namespace tovik::library {

Result<records::Interface> check_reusable_inputs_in_release(const records::Interface& interface,
                                                             const ActionIdentities& identities) {
    // Renaming happens on a copy, so a failure halfway leaves the caller's interface unchanged.
    records::Interface renamed = interface;
    for (records::InputPort& input : renamed.inputs) {
        for (records::InputTarget& target : input.targets) {
            auto* action = std::get_if<records::ActionConfigTarget>(&target);
            if (!action)
                continue;
            auto found = identities.find(action->action_id);
            if (found == identities.end())
                return fail("A reusable input references an action outside this release.");
            action->action_id = found->second;
        }
    }
    return renamed;
}

}  // namespace tovik::library
