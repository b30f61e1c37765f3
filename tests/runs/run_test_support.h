#pragma once
// The runs tests' store: the workers' fixture with the run engine's commands beside the
// workers' own, a short form of the state a test compares, and a headless application for
// the commands that publish a run's state.

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <optional>

#include "ipc/window_labels.h"
#include "platform/shell/application.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "runs/commands.h"
#include "runs/advance/live_step_completion.h"
#include "workers/worker_test_support.h"

namespace tovik::runs::testing {

// The browser's check of a page report, answered by the engine's own attempt check as the
// program wires it.
inline Result<std::string> accept_pane_report(store::Database& connection, std::string_view profile_id,
                                              std::string_view run_id, std::string_view step_run_id,
                                              std::int64_t attempt) {
    return accept_live_step_response(
        connection, StepAttemptIdentity{std::string(profile_id), std::string(run_id), std::string(step_run_id), attempt});
}

class RunStore : public workers::testing::WorkerStore {
protected:
    RunStore() {
        register_commands(table);
    }

    // "status [error]" of every row the query names, in its order, joined by " | ".
    std::string rows(std::string_view query) {
        return text("SELECT group_concat(line, ' | ') FROM (" + std::string(query) + ")");
    }

    // A headless application whose events a test reads back; built on first use.
    platform::shell::AppHandle app() {
        if (!m_application) {
            auto headless = std::make_unique<platform::shell::headless::HeadlessShell>();
            m_shell = headless.get();
            auto built = platform::shell::ApplicationBuilder(std::move(headless))
                             .key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
                             .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
                             .clipboard(std::make_unique<platform::shell::headless::MemoryClipboard>())
                             .build();
            m_application.emplace(MUST(std::move(built)));
        }
        return m_application->handle();
    }

    // The headless shell behind app(), for tests that run its main-thread work themselves.
    platform::shell::headless::HeadlessShell& headless_shell() {
        app();
        return *m_shell;
    }

    // The payloads of the events of that name sent so far, in order.
    std::vector<nlohmann::json> events(std::string_view name) {
        std::vector<nlohmann::json> payloads;
        if (m_shell)
            for (const auto& event : m_shell->events())
                if (event.name == name)
                    payloads.push_back(nlohmann::json::parse(event.payload));
        return payloads;
    }

    // Waits (up to five seconds) until `count` events of that name were sent, so that work a
    // command left on the blocking pool is over before the test goes on or ends.
    std::vector<nlohmann::json> wait_for_events(std::string_view name, size_t count) {
        for (int i = 0; i < 500; ++i) {
            auto sent = events(name);
            if (sent.size() >= count)
                return sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "only " << events(name).size() << " of " << count << " " << name << " events";
        return events(name);
    }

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
    void run_live_to_end(const std::string& worker_id) {
        workers::testing::Answer started = call_with_app("start_live_worker", nlohmann::json{{"id", worker_id}}.dump());
        EXPECT_TRUE(started.ok) << started.error;
        for (int i = 0; i < 500 && number("SELECT COUNT(*) FROM worker_runs WHERE status NOT IN ('completed','failed',"
                                          "'cancelled')") > 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Let the drive that ended the last run finish its last publication.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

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
                               const nlohmann::json& body) {
        return call_from_view(ipc::focused_site_label(profile_id), page, command, body);
    }

    // The same from any web view `label`.
    std::string call_from_view(const std::string& label, const std::string& page, const std::string& command,
                               const nlohmann::json& body) {
        auto test_call = ipc::testing::make_call(label, page, command, body.dump().c_str());
        test_call.call.app = app();
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        pump_until([&] {
            std::lock_guard lock(test_call.answer->mutex);
            return test_call.answer->kind.has_value();
        });
        return test_call.answer->describe();
    }

    workers::testing::Answer call_with_app(const std::string& command, const std::string& body) {
        return workers::testing::call_command(table, command, body, app());
    }

    // A browser-free run owned by its local execution session "local-run:{run_id}".
    void add_local_session(const std::string& run_id, const std::string& worker_id,
                           const std::string& control_state = "running") {
        sql("UPDATE worker_runs SET runtime_kind='local' WHERE id=?1", run_id);
        sql("INSERT INTO local_execution_sessions (run_id, runtime_id, worker_id, control_state, updated_at) "
            "VALUES (?1, 'local-run:' || ?1, ?2, ?3, 1)",
            run_id, worker_id, control_state);
    }

private:
    platform::shell::headless::HeadlessShell* m_shell = nullptr;
    std::optional<platform::shell::Application> m_application;
};

}  // namespace tovik::runs::testing
