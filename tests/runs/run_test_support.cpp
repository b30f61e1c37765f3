// The bodies of the runs tests' store (see run_test_support.h), compiled once for every
// test program that uses it.

#include "runs/run_test_support.h"

#include "marketplace/run_authority.h"
#include "runs/advance/live_step_executor.h"
#include "runs/calls/child_call_scope.h"
#include "runs/scheduler/scheduler_tick.h"
#include "runs/step_runners.h"

namespace tovik::runs::testing {

// Sets up the run engine for tests and drives it through the dispatcher, either directly or as a
// call from a web view. The constructor registers the commands and installs the step runners and
// browser authorities; the headless application is built only when something first asks for it.
// Commands may finish their work after the call returns, so the helpers wait by polling the store,
// the recorded events or the answer, each within a time limit.
browser::LiveRunServices with_run_authorities(browser::LiveRunServices services) {
    services.child_call_authority = child_call_browser_authority;
    services.signed_release_authority = marketplace::signed_release_browser_authority;
    return services;
}

Result<std::string> accept_pane_report(store::Database& connection, std::string_view profile_id,
                                       std::string_view run_id, std::string_view step_run_id, std::int64_t attempt) {
    return accept_live_step_response(
        connection, StepAttemptIdentity{std::string(profile_id), std::string(run_id), std::string(step_run_id), attempt});
}

RunStore::RunStore() {
    register_commands(table, program_scheduler_passes({}, {}));
    // The engine's step runners, installed as the program's start-up installs them.
    auto runners = std::make_shared<StepRunners>();
    // The runners must be registered before the next line moves the pointer away.
    register_run_engine_step_runners(*runners);
    install_step_runners(std::move(runners));
    browser::install_live_run_services(with_run_authorities());
}

RunStore::~RunStore() = default;

// The query is wrapped as a subquery, so it must name its column "line" and carry no closing
// semicolon. Two lines "completed" and "failed" come back as "completed | failed"; a NULL line is
// skipped by group_concat.
std::string RunStore::rows(std::string_view query) {
    return text("SELECT group_concat(line, ' | ') FROM (" + std::string(query) + ")");
}

platform::shell::AppHandle RunStore::app() {
    if (!m_application) {
        auto headless = std::make_unique<platform::shell::headless::HeadlessShell>();
        // The builder takes ownership of the shell, so its address is kept first; the pointer is
        // only good while the application lives.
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

platform::shell::headless::HeadlessShell& RunStore::headless_shell() {
    // Builds the application if needed, since m_shell is null until then.
    app();
    return *m_shell;
}

void RunStore::end_application() {
    // The ended application stays in place, so a later app() returns its handle instead of
    // building a second one.
    if (m_application)
        m_application->end();
}

std::vector<nlohmann::json> RunStore::events(std::string_view name) {
    std::vector<nlohmann::json> payloads;
    // Before the first use of app() there is no shell: the answer is empty and no application is
    // built for it.
    if (m_shell)
        for (const auto& event : m_shell->events())
            if (event.name == name)
                payloads.push_back(nlohmann::json::parse(event.payload));
    return payloads;
}

std::vector<nlohmann::json> RunStore::wait_for_events(std::string_view name, size_t count) {
    for (int i = 0; i < 500; ++i) {
        auto sent = events(name);
        if (sent.size() >= count)
            return sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The failure does not stop the test and the list returned may be shorter than `count`, so
    // check its size before indexing.
    ADD_FAILURE() << "only " << events(name).size() << " of " << count << " " << name << " events";
    return events(name);
}

void RunStore::run_live_to_end(const std::string& worker_id) {
    workers::testing::Answer started = call_with_app("start_live_worker", nlohmann::json{{"id", worker_id}}.dump());
    EXPECT_TRUE(started.ok) << started.error;
    // Counts open runs of every worker, which is how called runs are waited for too. A run left
    // paused or waiting uses up the whole limit, and reaching it reports nothing here: the caller
    // has to check the state it expects.
    for (int i = 0; i < 500 && number("SELECT COUNT(*) FROM worker_runs WHERE status NOT IN ('completed','failed',"
                                      "'cancelled')") > 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Let the drive that ended the last run finish its last publication.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string RunStore::call_from_pane(const std::string& profile_id, const std::string& page, const std::string& command,
                                     const nlohmann::json& body) {
    return call_from_view(ipc::focused_site_label(profile_id), page, command, body);
}

std::string RunStore::call_from_view(const std::string& label, const std::string& page, const std::string& command,
                                     const nlohmann::json& body) {
    auto test_call = ipc::testing::make_call(label, page, command, body.dump().c_str());
    // The call needs its application before it is dispatched.
    test_call.call.app = app();
    EXPECT_TRUE(table.dispatch_command(test_call.call));
    // Dispatching does not mean the answer is there yet. This thread keeps running the shell's
    // posted work meanwhile, because a command that needs the main thread could not finish if it
    // merely blocked.
    pump_until([&] {
        // The answer can be set from another thread, so its kind is read under its mutex.
        std::lock_guard lock(test_call.answer->mutex);
        return test_call.answer->kind.has_value();
    });
    return test_call.answer->describe();
}

workers::testing::Answer RunStore::call_with_app(const std::string& command, const std::string& body) {
    return workers::testing::call_command(table, command, body, app());
}

void RunStore::add_local_session(const std::string& run_id, const std::string& worker_id,
                                 const std::string& control_state) {
    // Changes an existing run, so add the run first. For the run "r1" the session's runtime id
    // becomes "local-run:r1".
    sql("UPDATE worker_runs SET runtime_kind='local' WHERE id=?1", run_id);
    sql("INSERT INTO local_execution_sessions (run_id, runtime_id, worker_id, control_state, updated_at) "
        "VALUES (?1, 'local-run:' || ?1, ?2, ?3, 1)",
        run_id, worker_id, control_state);
}

}  // namespace tovik::runs::testing
