#pragma once
// Which job board hosts a posting, read from its address alone, and how applications on
// that board are handled. No network access; any thread.

#include <string_view>

namespace tovik::jobs {

struct JobBoardConnector {
    std::string_view connector_id;    // "linkedin_jobs", "indeed_jobs", "lever_hosted", ...
    std::string_view connector_mode;  // "manual_handoff", "assisted_only" or "browser_contract_pending"

    bool operator==(const JobBoardConnector&) const = default;
};

// Only the host counts: LinkedIn and Indeed by their domain or any subdomain, Lever and
// Greenhouse by a subdomain only. Every other address, an unreadable one and one without
// a host included, is the employer's own site ("direct_employer").
JobBoardConnector classify_job_board(std::string_view address);

}  // namespace tovik::jobs
