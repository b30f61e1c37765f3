/*
 * Turns a website step into a script for the page, gives the time such a step may take, and starts
 * a step's own navigation. The script carries two JSON texts, the job and a ready-made failure
 * answer, so the page can report a bridge that never appeared without asking for more. The time
 * limit is worked out from the step type and settings alone. The navigation path checks the pane,
 * waits for the clock to advance, then arms the navigation with a callback that loads the address.
 * Nothing is kept here between calls.
 */
#include "browser/pane/page_step_jobs.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "browser/pane/run_browser.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "records/workers/step_type.h"
#include "store/sqlite/connection.h"

namespace tovik::browser {

namespace {

constexpr std::int64_t k_page_job_limit_ms = 20000;
// Also caps a wait's own milliseconds before the margin is added, so a huge setting cannot
// overflow the sum.
constexpr std::int64_t k_longest_page_job_limit_ms = 150000;

// Polls for about ten seconds, well within the shortest job limit. The return after the step runs
// keeps the fallback from also being sent for the same attempt.
constexpr std::string_view k_dispatch_template = R"js((async () => {
  const job = __TOVIK_JOB__;
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (typeof window.__tovikExecuteStep === 'function') {
      await window.__tovikExecuteStep(job);
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovik;
  if (handler && typeof handler.postMessage === 'function')
    await handler.postMessage({cmd: 'complete_live_step', args: __TOVIK_FALLBACK__});
})();)js";

}  // namespace

std::string build_job_dispatch_script(const PageStepJob& job) {
    // No set of origins becomes null, while an empty set becomes an empty array, so the page can
    // tell the two apart.
    nlohmann::json origins = nullptr;
    if (job.allowed_website_origins)
        origins = nlohmann::json(std::vector<std::string>(job.allowed_website_origins->begin(),
                                                          job.allowed_website_origins->end()));
    nlohmann::json page_job = {{"runId", job.run_id},
                               {"stepRunId", job.step_run_id},
                               {"attemptNumber", job.attempt_number},
                               {"stepType", job.step_type},
                               {"config", *job.config},
                               {"allowedWebsiteOrigins", origins},
                               {"approvedPage", job.approved_page ? *job.approved_page : nlohmann::json(nullptr)}};
    // Unlike approvedPage, which is null when there is none, this key is left out altogether.
    if (job.page_moved)
        page_job["pageMoved"] = *job.page_moved;
    nlohmann::json fallback = {
        {"input",
         {{"profileId", job.profile_id},
          {"runId", job.run_id},
          {"stepRunId", job.step_run_id},
          {"attemptNumber", job.attempt_number},
          {"success", false},
          {"errorMessage",
           "The website automation bridge did not become ready. Reopen the browser and retry this step."}}}};
    std::string script(k_dispatch_template);
    // Compact JSON is a valid JavaScript expression. The fallback goes in first: the job's
    // placeholder stands earlier in the template, so no inserted text is taken for it.
    std::string fallback_text = json::to_text(fallback);
    // 18 and 13 are the lengths of the placeholders: renaming one means changing its count as
    // well, or part of the name stays in the script or template text is cut.
    script.replace(script.find("__TOVIK_FALLBACK__"), 18, fallback_text);
    script.replace(script.find("__TOVIK_JOB__"), 13, json::to_text(page_job));
    return script;
}

std::int64_t website_action_time_limit_ms(std::string_view step_type, const nlohmann::json& config) {
    if (step_type != records::step_types::wait || !config.is_object())
        return k_page_job_limit_ms;
    auto found = config.find("milliseconds");
    if (found == config.end())
        return k_page_job_limit_ms;
    std::int64_t milliseconds = 0;
    if (found->is_number_unsigned())
        milliseconds = static_cast<std::int64_t>(
            std::min<std::uint64_t>(found->get<std::uint64_t>(), static_cast<std::uint64_t>(k_longest_page_job_limit_ms)));
    else if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
        milliseconds = std::min(found->get<std::int64_t>(), k_longest_page_job_limit_ms);
    else
        return k_page_job_limit_ms;
    // A wait of 2000 gives 17000 and is raised to 20000; 60000 gives 75000; 140000 gives 155000
    // and is lowered to 150000.
    return std::clamp(milliseconds + 15000, k_page_job_limit_ms, k_longest_page_job_limit_ms);
}

Result<bool> check_step_browser_session(const platform::shell::AppHandle& app, std::string_view profile_id,
                                        const PreparedNavigation& navigation) {
    if (!TRY(is_site_pane_open(app, profile_id)))
        return fail("The website session is not open. Reopen the browser and retry this step.");
    auto connection = TRY(store::open_database());
    // Documents the navigation creates must start after the recorded dispatch time, which
    // the document binding requires: wait until the clock has moved past it.
    std::int64_t start = std::max<std::int64_t>(platform::system_time_ms(), 0);
    // With start at 1000 the loop ends once the clock reads 1004 or more, while the navigation is
    // armed with 1001. A clock set back meanwhile uses up the ten tries and nothing is armed.
    bool moved = false;
    for (int attempt = 0; attempt < 10 && !moved; ++attempt) {
        moved = platform::system_time_ms() > start + 3;
        if (!moved)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!moved)
        return fail("The system clock changed before navigation. Review the browser and retry this step.");
    std::string profile(profile_id);
    return arm_step_navigation(connection, profile_id, navigation, start + 1,
                               [&app, profile](const std::string& address) -> Result<> {
                                   // The pane may have closed since the first check, so a load
                                   // that finds none is an error here too.
                                   if (!TRY(load_in_site_pane(app, profile, address)))
                                       return fail("The website session is not open. Reopen the browser and retry "
                                                   "this step.");
                                   return {};
                               });
}

}  // namespace tovik::browser
