#pragma once
// The runs tests' store: the workers' fixture with the run engine's commands beside the
// workers' own and the website authorities of runs installed, a short form of the state a test compares, and a headless application for
// the commands that publish a run's state. The bodies are compiled once, in
// run_test_support.cpp (the runs_test_support library).

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <optional>

#include "browser/live_run_services.h"
#include "ipc/window_labels.h"
#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "runs/commands.h"
#include "runs/advance/live_step_completion.h"
#include "workers/worker_test_support.h"

namespace tovik::runs::testing {

// `services` with the readers of the authorities that restrict a run's websites (its task
// call and its signed release) that the program's start-up installs.
browser::LiveRunServices with_run_authorities(browser::LiveRunServices services = {});

// The browser's check of a page report, answered by the engine's own attempt check as the
// program wires it.
Result<std::string> accept_pane_report(store::Database& connection, std::string_view profile_id,
                                       std::string_view run_id, std::string_view step_run_id, std::int64_t attempt);

class RunStore : public workers::testing::WorkerStore {
protected:
    RunStore();
    ~RunStore() override;

    // "status [error]" of every row the query names, in its order, joined by " | ".
    std::string rows(std::string_view query);

    // A headless application whose events a test reads back; built on first use.
    platform::shell::AppHandle app();

    // The headless shell behind app(), for tests that run its main-thread work themselves.
    platform::shell::headless::HeadlessShell& headless_shell();

    // Ends the application behind app() as the fixture's own end does: the work it left on
    // the blocking pool has ended, its time limits and posted tasks are dropped. app() and
    // headless_shell() stay readable.
    void end_application();

    // The payloads of the events of that name sent so far, in order.
    std::vector<nlohmann::json> events(std::string_view name);

    // Waits (up to five seconds) until `count` events of that name were sent, so that work a
    // command left on the blocking pool is over before the test goes on or ends.
    std::vector<nlohmann::json> wait_for_events(std::string_view name, size_t count);

    // Does the shell's main-thread work until `done` holds (at most ten seconds).
    template <class Done>
    bool pump_until(Done done) {
        for (int i = 0; i < 2000; ++i) {
            if (done())
                return true;
            headless_shell().run_posted();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // Starts `worker_id` live through the dispatcher and waits (up to five seconds) until no
    // run is left going, the runs it calls included.
    void run_live_to_end(const std::string& worker_id);

    // Runs `work` off this thread while this thread does the shell's main-thread work.
    template <class Work>
    auto off_main(Work work) {
        auto answer = std::async(std::launch::async, std::move(work));
        pump_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }

    // A call from the website pane of `profile_id` showing `page`, answered while this
    // thread does the shell's main-thread work: "ok:<json>" or "error:<text>".
    std::string call_from_pane(const std::string& profile_id, const std::string& page, const std::string& command,
                               const nlohmann::json& body);

    // The same from any web view `label`.
    std::string call_from_view(const std::string& label, const std::string& page, const std::string& command,
                               const nlohmann::json& body);

    workers::testing::Answer call_with_app(const std::string& command, const std::string& body);

    // A browser-free run owned by its local execution session "local-run:{run_id}".
    void add_local_session(const std::string& run_id, const std::string& worker_id,
                           const std::string& control_state = "running");

private:
    platform::shell::headless::HeadlessShell* m_shell = nullptr;
    std::optional<platform::shell::Application> m_application;
};

}  // namespace tovik::runs::testing
