/*
 * Checks the address fields of one action's settings against a set of allowed origins and stops at
 * the first field that fails.
 */
#include "task_calls/websites/called_action_websites.h"

#include <nlohmann/json.hpp>

#include "browser/websites/website_origins.h"
#include "task_calls/invocations/json_pointer.h"

namespace tovik::task_calls {

Result<> check_called_action_websites(const nlohmann::json& settings, const std::set<std::string>& origins) {
    // The pointers refer into `settings`, and a null one marks an absent field. Array order
    // decides which failure is reported when several fields are bad.
    const nlohmann::json* fields[] = {find_member(settings, "url"), find_member(settings, "sourceUrl"),
                                      find_by_pointer(settings, "/locators/pageOrigin")};
    for (const nlohmann::json* field : fields) {
        if (!field || field->is_null())
            continue;
        if (!field->is_string())
            return fail("A called website must be a text address.");
        // The text check above must come first, since get_ref throws on a value of another type.
        const auto& address = field->get_ref<const std::string&>();
        if (address.empty())
            continue;
        if (!browser::check_address_in_allowed_websites(origins, address))
            return fail("A called action is outside the websites reviewed for this parent and child. Review "
                        "permissions before starting a new run.");
    }
    return {};
}

}  // namespace tovik::task_calls
