#include "platform/shell/app_origin.h"

namespace tovik::platform::shell {

bool is_app_page_url(std::string_view url) {
    if (!url.starts_with(app_origin))
        return false;
    std::string_view rest = url.substr(app_origin.size());
    // The authority ends at the first "/", "?" or "#"; anything else (":8080",
    // "@evil", ".example") would make it a different origin.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace tovik::platform::shell
