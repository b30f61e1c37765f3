#pragma once
// Reading a website source again: its page becomes the source's next version when its
// text changed. Blocks the calling thread for the fetch (at most 20 seconds a request,
// up to four requests with redirects).

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::marketing {

// The media type rule of marketing page reads: a Content-Type holding any byte other than
// a tab or visible ASCII counts as absent; an absent one passes; otherwise it must contain
// "text/html" or "application/xhtml" (ASCII case ignored).
bool is_html_media_type(const std::string* content_type);

// Refreshes the website source `id` and answers the workspace of its worker.
Result<nlohmann::json> refresh_marketing_source(std::string_view id);

}  // namespace tovik::marketing
