#pragma once
// Names derived from a browser profile id alone, so that any part of the program (the
// command gate included) finds a profile's windows and data store without a lookup. They
// live with the gate, below the areas; the browser area names its windows through them.

#include <string>
#include <string_view>
#include <vector>

namespace tovik::ipc {

// 40 lower-case hex digits: SHA-1 over "tovik-browser-profile:" followed by the id.
std::string browser_profile_key(std::string_view profile_id);

// "focused-site-" + the key's first 12 digits: the profile's website pane.
std::string focused_site_label(std::string_view profile_id);
// "focused-shell-" + the key's first 12 digits: the profile's browser-controls pane.
std::string focused_shell_label(std::string_view profile_id);
// "focused-auth-" + the key's first 12 digits + "-": the prefix of its sign-in windows.
std::string focused_auth_label(std::string_view profile_id);

// Every value of a query pair named exactly "profile", decoded as form data, in order.
std::vector<std::string> profile_query_values(std::string_view page_address);

}  // namespace tovik::ipc
