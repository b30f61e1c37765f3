#include "jobs/job_board.h"

#include <string>

#include "support/text.h"
#include "support/url.h"

namespace tovik::jobs {

namespace {

// A subdomain at any depth: the host ends with "." followed by the domain.
bool is_subdomain_of(std::string_view host, std::string_view domain) {
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool is_domain_or_subdomain_of(std::string_view host, std::string_view domain) {
    return host == domain || is_subdomain_of(host, domain);
}

}  // namespace

JobBoardConnector classify_job_board(std::string_view address) {
    std::string host;
    // The parser lowers the hosts of http and https but leaves opaque hosts as written.
    if (auto url = support::Url::parse(address))
        host = support::ascii_lowercase(url->hostname());
    if (is_domain_or_subdomain_of(host, "linkedin.com"))
        return {"linkedin_jobs", "manual_handoff"};
    if (is_domain_or_subdomain_of(host, "indeed.com"))
        return {"indeed_jobs", "assisted_only"};
    if (is_subdomain_of(host, "lever.co"))
        return {"lever_hosted", "browser_contract_pending"};
    if (is_subdomain_of(host, "greenhouse.io"))
        return {"greenhouse_hosted", "browser_contract_pending"};
    return {"direct_employer", "browser_contract_pending"};
}

}  // namespace tovik::jobs
