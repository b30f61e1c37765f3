#pragma once
// The authority a run of a signed marketplace task runs under: frozen once, inside the
// transaction that creates the run, and loaded and verified again before each step and
// website check. Every operation answers none for a task that is not a signed
// installation, runs on the caller's thread and connection, and passes every refusal on
// as its sentence.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "browser/live_run_services.h"
#include "marketplace/release_authority.h"
#include "records/marketplace/release_records.h"
#include "records/marketplace/run_authority_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// Freezes the new run's authority from the worker's effective installation, which must
// still be `prepared` (from `load_worker_marketplace_authority`). Requires: the
// run-creation transaction that inserted the run and its step runs.
Result<std::optional<RunAuthority>> freeze_run_marketplace_authority(
    store::Database& connection, std::string_view run_id, const std::optional<records::PreparedAuthority>& prepared);

// The run's verified frozen authority with its action snapshots checked again; a signed
// run without one (an older run) is frozen now from the installation of its own plan
// version. For run control, retry, resume and pending website decisions.
Result<std::optional<RunAuthority>> load_or_freeze_marketplace_run_authority(store::Database& connection,
                                                                             std::string_view run_id);

// `load_run_website_authority` with the built-in trust configuration. Inside a
// RunAuthorityLook of the run on the calling thread, every look after the first answers
// the first one's outcome.
Result<std::optional<RunAuthority>> check_signed_run_website_permission(store::Database& connection,
                                                                        std::string_view run_id);

// One look at a run's authority for as long as it lives on its thread: one step of a live
// run asks before the step is admitted, at its admission and at its website check, and
// the authority is read once for all of them. Looks at other runs, and on other threads,
// read as they would without it. Must end on the thread that made it, in reverse order
// of making.
class RunAuthorityLook {
public:
    // The outcome of the look, once something has looked.
    using Answer = std::optional<Result<std::optional<RunAuthority>>>;

    // `earlier` is what a look of the same run, made for the same step, already found: a
    // step admitted under one look and carried out under another is looked at once.
    explicit RunAuthorityLook(std::string_view run_id, Answer earlier = {});
    RunAuthorityLook(const RunAuthorityLook&) = delete;
    RunAuthorityLook& operator=(const RunAuthorityLook&) = delete;
    ~RunAuthorityLook();

    // Gives the outcome found so far to the look that goes on with the same step; this
    // one then looks again if asked. Allocates nothing.
    Answer take_answer() noexcept { return std::exchange(m_answer, Answer{}); }

private:
    friend Result<std::optional<RunAuthority>> check_signed_run_website_permission(store::Database&,
                                                                                   std::string_view);
    RunAuthorityLook* m_outer;
    std::string m_run_id;
    Answer m_answer;
};

// The websites the controlled browser lets a signed run's panes use: the release's
// authority id and allowed origins; nothing for a run that is not signed.
Result<std::optional<browser::ScopeAuthority>> signed_release_browser_authority(store::Database& connection,
                                                                                std::string_view run_id);

// The run's frozen authority; an older signed run without one is refused (nothing is
// derived or written here).
Result<std::optional<RunAuthority>> load_run_website_authority(store::Database& connection, std::string_view run_id,
                                                               const records::TrustConfiguration& trust);

// The authority of the worker's active installation with its current website review,
// prepared before a live run's transaction opens.
Result<std::optional<records::PreparedAuthority>> load_worker_marketplace_authority(store::Database& connection,
                                                                                    std::string_view worker_id);

}  // namespace tovik::marketplace
