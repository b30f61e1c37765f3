#pragma once
// Which window of a profile may report what its website pane shows.

#include <string_view>

#include "support/result.h"

namespace tovik::browser {

// Accepts a report only from the profile's own website pane.
Result<> check_primary_site_pane(std::string_view webview_label, std::string_view profile_id);

}  // namespace tovik::browser
