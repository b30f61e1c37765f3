#pragma once
// Taking the next posting a `read_job_postings` step reads: the run's first queued job
// application is claimed (at most one of a run is being read at a time), or the step is
// completed with its counts when none is left.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runs/advance/live_step_completion.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

inline constexpr std::string_view k_invalid_job_address = "A queued job has an invalid web address";
inline constexpr std::string_view k_job_address_not_web = "A queued job needs an HTTP or HTTPS address";

namespace posting_claim {
// Nothing to do now: the run is not running, or one of its postings is being read.
struct Wait {};
// No queued posting was left; the step run was completed with its counts.
struct StepCompleted {};
// A posting was claimed: the pane is to be sent to `address` (the parsed form).
struct Navigate {
    std::string queue_item_id;
    std::string address;
};
}  // namespace posting_claim

using PostingClaim = std::variant<posting_claim::Wait, posting_claim::StepCompleted, posting_claim::Navigate>;

// The run's first 'queued' posting in queue order: its id and stored address.
struct QueuedJobPosting {
    std::string queue_item_id;
    std::string canonical_job_url;
};

// How the run's postings ended so far.
struct JobPostingCounts {
    std::int64_t detail_ready = 0;
    std::int64_t needs_attention = 0;
};

// Reads on the caller's connection, inside its transaction if any.
Result<std::optional<QueuedJobPosting>> find_next_queued_job_posting(store::Database& connection,
                                                                     std::string_view run_id);
Result<JobPostingCounts> count_read_job_postings(store::Database& connection, std::string_view run_id);

// In one immediate transaction, for the current running attempt of a `read_job_postings`
// step: claims the next queued posting (its row 'reading_posting', the profile's current
// page its stored address), or completes the step run with {"needsAttention":..,
// "postingsRead":..} when none is left. Fails, writing nothing, with the texts of
// `accept_live_step_response`, "This step cannot read the job queue", the two address
// refusals above (of kind ErrorKind::invalid_address), or the store's text. Requires: no transaction open on `connection`.
Result<PostingClaim> claim_next_job_posting(store::Database& connection, const StepAttemptIdentity& attempt);

// The running `read_job_postings` step run of the running run that drives the profile's
// browser: its id and attempt count, or none.
Result<std::optional<StepAttemptIdentity>> query_step_run_attempt_for_profile(store::Database& connection,
                                                                              std::string_view profile_id,
                                                                              std::string_view run_id);

}  // namespace tovik::runs
