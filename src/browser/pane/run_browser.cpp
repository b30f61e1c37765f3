#include "browser/pane/run_browser.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>

#include "browser/pane/page_load_state.h"
#include "browser/pane/pane_operations.h"
#include "browser/pane/pane_use.h"
#include "ipc/window_labels.h"
#include "platform/shell/shell.h"

namespace tovik::browser {

namespace {

// Long enough for a busy main loop; a pane operation never waits on the network.
constexpr std::chrono::seconds k_run_pane_budget{15};

PaneDeadline pane_deadline() {
    return std::chrono::steady_clock::now() + k_run_pane_budget;
}

// Runs `work` on the main thread with the pane's label and answers what it answers.
Result<bool> with_site_pane(const platform::shell::AppHandle& app, std::string_view profile_id,
                            std::function<Result<bool>(platform::shell::Shell&, const std::string&)> work) {
    std::string label = ipc::focused_site_label(profile_id);
    auto answer = run_pane_text_operation(
        app, pane_deadline(), [app, label, work = std::move(work)](PaneCompletion<std::string> done) {
            auto outcome = work(app.shell(), label);
            if (!outcome)
                done(fail(outcome.error()));
            else
                done(std::string(*outcome ? "1" : "0"));
        });
    if (!answer)
        return fail(answer.error());
    return *answer == "1";
}

}  // namespace

Result<bool> is_site_pane_open(const platform::shell::AppHandle& app, std::string_view profile_id) {
    return with_site_pane(app, profile_id,
                          [profile = std::string(profile_id)](platform::shell::Shell& shell,
                                                              const std::string& label) -> Result<bool> {
                              // The caller goes on with the pane it found: an idle closing that
                              // read the profile as unused before this keeps the pane.
                              if (!shell.find_window(label))
                                  return false;
                              note_pane_use(profile);
                              return true;
                          });
}

Result<bool> evaluate_in_site_pane(const platform::shell::AppHandle& app, std::string_view profile_id,
                                   std::string script) {
    return with_site_pane(app, profile_id,
                          [script = std::move(script), profile = std::string(profile_id)](
                              platform::shell::Shell& shell, const std::string& label) -> Result<bool> {
                              if (!shell.find_window(label))
                                  return false;
                              note_pane_script_asked(profile);
                              TRY(shell.evaluate_script(label, script));
                              return true;
                          });
}

Result<bool> load_in_site_pane(const platform::shell::AppHandle& app, std::string_view profile_id, std::string url) {
    return with_site_pane(app, profile_id,
                          [url = std::move(url), profile = std::string(profile_id)](
                              platform::shell::Shell& shell, const std::string& label) -> Result<bool> {
                              if (!shell.find_window(label))
                                  return false;
                              release_page_moves(profile);
                              note_pane_load_asked(profile, url);
                              TRY(shell.load_url(label, url));
                              return true;
                          });
}

bool site_pane_answers(const platform::shell::AppHandle& app, std::string_view profile_id,
                       std::chrono::milliseconds within) {
    // Set by the answer or by a pane found not open; the wait's own end says nothing.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto asked = run_pane_text_operation(
        app, std::chrono::steady_clock::now() + within,
        [app, answered, label = ipc::focused_site_label(profile_id)](PaneCompletion<std::string> done) {
            if (!app.shell().find_window(label)) {
                *answered = true;
                return done(std::string());
            }
            // Any answer counts, a script's failure too: the page's process is there to give it.
            app.shell().evaluate_script_for_text(label, "'1'", [answered, done](Result<std::string>) {
                *answered = true;
                done(std::string());
            });
        });
    return *answered || (!asked && asked.error().is(ErrorKind::closing));
}

void stop_site_pane(const platform::shell::AppHandle& app, std::string_view profile_id,
                    platform::shell::LoadUnderWay load) {
    // A run that is starting on the pane, or has asked it for a load or a script of its work
    // since (the next run on the same profile), has it as its own: its load is not stopped.
    // A mere look whether the pane is open (a waiting run's, a page's report) takes nothing.
    const std::uint64_t ended_at = pane_work_turn(profile_id);
    app.shell().post_to_main([weak = platform::shell::WeakAppHandle(app), label = ipc::focused_site_label(profile_id),
                              profile = std::string(profile_id), ended_at, load] {
        platform::shell::AppHandle owner = weak.lock();
        if (!owner.valid() || !owner.shell().find_window(label) || pane_work_turn(profile) > ended_at ||
            pane_used_since(profile, std::numeric_limits<std::uint64_t>::max()))
            return;
        auto ignored = owner.shell().stop_page(label, load);
        (void)ignored;
    });
}

}  // namespace tovik::browser
