#include "app/creative_services.h"

#include <string>

#include "marketing/executions/run_status.h"
#include "marketing/fetch/public_web_source.h"

namespace tovik::app {

namespace {

Result<creative::PublicImageResponse> fetch_public_image(std::string_view checked_address, int redirect_limit,
                                                         std::chrono::milliseconds timeout,
                                                         std::string_view user_agent, std::size_t max_body_bytes) {
    marketing::fetch::PublicFetchRequest request;
    request.address = std::string(checked_address);
    request.redirect_limit = redirect_limit;
    request.timeout = timeout;
    request.user_agent = std::string(user_agent);
    // One byte more than allowed tells a body that was too long from one that just fits.
    request.max_body_bytes = max_body_bytes + 1;
    // A body that breaks off still brings its status and announced length, which refuse
    // an image before its body would.
    request.cut_body = marketing::fetch::PublicFetchRequest::CutBody::answer_head;
    marketing::fetch::PublicPage page = TRY(marketing::fetch::fetch_public_website_source(request));
    creative::PublicImageResponse answer;
    answer.status = page.response.status;
    answer.body_cut_short = page.body_cut_short;
    if (const std::string* type = page.response.header("content-type"))
        answer.content_type = *type;
    if (const std::string* length = page.response.header("content-length")) {
        try {
            std::size_t used = 0;
            const unsigned long long value = std::stoull(*length, &used);
            if (used == length->size())
                answer.announced_length = value;
        } catch (const std::exception&) {
            // An unreadable length announces nothing; the body's own size still decides.
        }
    }
    answer.body_too_large = page.response.body_truncated || page.response.body.size() > max_body_bytes;
    if (answer.body_too_large)
        page.response.body.resize(std::min(page.response.body.size(), max_body_bytes));
    answer.body = std::move(page.response.body);
    return answer;
}

}  // namespace

creative::CreativeServices creative_services() {
    creative::CreativeServices services;
    services.refresh_marketing_run = [](store::Database& connection, std::string_view run_id) -> Result<> {
        return marketing::refresh_marketing_run_status(connection, run_id);
    };
    services.public_image_fetch.check_address = [](std::string_view address) -> Result<std::string> {
        support::Url url = TRY(marketing::fetch::check_public_web_source(address));
        return url.href();
    };
    services.public_image_fetch.get = fetch_public_image;
    return services;
}

}  // namespace tovik::app
