#pragma once
// Website permissions as exact origins: whether one address lies inside a set of allowed
// origins, whether a repeated group may be shared, and the website checks of one action's
// settings against the origins a signed release allows. Pure; any thread.

#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "browser/websites/website_origins.h"
#include "support/result.h"

namespace tovik::task_calls {

// The capability a signed release must grant for an action of that step type.
std::string_view release_capability_for_step_type(std::string_view step_type);

// Nothing when the address's serialized origin is one of `allowed` exactly; no subdomain
// or wildcard matching, and path, query and fragment play no part.
using browser::check_address_in_allowed_websites;

// Nothing when a repeated group's settings may be shared: valid settings, valid declared
// origins, body steps present, declared websites for browser body steps, and item
// addresses that stay inside the declared websites.
Result<> check_repeat_group_shareable(const nlohmann::json& settings);

enum class TemplatedAddresses {
    check,
    skip,  // a "url" or "sourceUrl" holding "{{" is resolved per item at run time
};

// Checks "url", "sourceUrl" and "/locators/pageOrigin" of the settings, in that order.
Result<> check_configured_website_addresses(const std::set<std::string>& allowed, const nlohmann::json& settings,
                                            TemplatedAddresses templated);

enum class ItemAddresses {
    refused,  // addresses are final: an item binding left in one is refused
    allowed,  // addresses may still hold item bindings, checked by their fixed parts
};

// The origins of the `url` and `sourceUrl` of one step's settings: each a public http(s)
// address inside `allowed` when `allowed` is not empty. An address that is one whole item
// binding ("{{item.url}}") names no origin of its own and is skipped. Fails with "A
// configured website address must be text.", "A repeated website address is outside its
// declared allowed websites.", the binding sentences and the public-address sentences.
Result<std::set<std::string>> collect_repeated_website_origins(const nlohmann::json& settings,
                                                               const std::set<std::string>& allowed,
                                                               ItemAddresses bindings);
// The origin of a pinned reader's source page (`matchSourceFragment` true), checked as the
// step's address; the empty set for a reader that is not pinned. "A pinned reader needs
// its source page." when `expectedPageUrl` is missing or empty.
Result<std::set<std::string>> check_pinned_source_page(const nlohmann::json& settings,
                                                       const std::set<std::string>& allowed, ItemAddresses bindings);

// The `url` and `sourceUrl` of a repeated step: text, public, and inside `allowed` when
// it names any origin. "A configured website address must be text.", "A repeated website
// address is outside its declared allowed websites." and the binding sentences.
Result<> check_repeated_step_websites(const nlohmann::json& settings, const std::set<std::string>& allowed,
                                      ItemAddresses bindings);
// A pinned reader (`matchSourceFragment` true) needs its `expectedPageUrl` ("A pinned
// reader needs its source page."), checked as the step's address.
Result<> check_pinned_reader_source(const nlohmann::json& settings, const std::set<std::string>& allowed,
                                    ItemAddresses bindings);

// The website check of one action: its own configured addresses and, for a repeated
// group, its declared origins and each body step's addresses.
Result<> check_step_websites(const std::set<std::string>& allowed, std::string_view step_type,
                             const nlohmann::json& settings);

}  // namespace tovik::task_calls
