// Several tool processes on one store, each carrying the runs it executes. The call that
// finds no instance running takes the instance lock and repairs what ended processes left
// unfinished; it must leave alone the runs that other tools are still executing.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/hold_between_writes.h"
#include "app/local_worker_rows.h"
#include "app/tool_store_fixture.h"
#include "data_safety/instance_lock.h"
#include "platform/file_lock.h"
#include "store/foreign_store_lock.h"
#include "store/sqlite/connection.h"
#include "store/stopped_holder.h"

namespace tovik::testing {
namespace {

using RunCarriers = ToolStore;

// The call that holds the instance lock leaves alone the run another call has just
// started, so no later call starts a second one: of four starts at once only one succeeds,
// and the others meet the live run.
TEST_F(RunCarriers, FourStartsOfOneWorkerAtOnceMakeExactlyOneRun) {
    constexpr int trials = 40;
    std::string rows;
    for (int trial = 0; trial < trials; ++trial)
        rows += waiting_worker_sql("w" + std::to_string(trial));
    ASSERT_TRUE(store().execute_batch(rows));
    for (int trial = 0; trial < trials; ++trial) {
        const std::string worker = "w" + std::to_string(trial);
        SCOPED_TRACE(worker);
        std::vector<pid_t> starts;
        for (int i = 0; i < 4; ++i)
            starts.push_back(start_invoke(folders(), "start_live_worker", R"({"id":")" + worker + R"("})",
                                          answer_file("start-" + std::to_string(i))));
        int started = 0;
        for (int i = 0; i < 4; ++i) {
            const int code = wait_for_exit(starts[i]);
            const std::string reply = file_text(answer_file("start-" + std::to_string(i)));
            if (code == 0 && reply.starts_with("{"))
                ++started;
            else
                EXPECT_EQ(reply, "This worker already has a live run.\n");
        }
        EXPECT_EQ(started, 1);
        EXPECT_EQ(text("SELECT group_concat(status||' '||coalesce(error_summary,'-'),' | ') FROM worker_runs "
                       "WHERE worker_id=?1",
                       worker),
                  "waiting -");
    }
}

// A run that one tool is executing while another tool starts as the store's owner goes on to
// its end: the start repairs only runs whose process has ended.
TEST_F(RunCarriers, ALongLocalRunSurvivesTheStartOfAnotherTool) {
    ASSERT_TRUE(store().execute_batch(long_worker_sql("long") + waiting_worker_sql("other")));
    pid_t carrier = -1;
    {
        // While this test holds the instance lock, the tool that starts the long run runs
        // beside it, as beside a running instance.
        auto instance = data_safety::acquire_single_instance_lock();
        ASSERT_TRUE(instance) << instance.error();
        carrier = start_run_carrier(folders(), "long", answer_file("long"), RunReached::running_after_a_step);
        ASSERT_EQ(text("SELECT status FROM worker_runs WHERE worker_id=?1", "long"), "running");
    }
    // The lock is free now: this call takes it and starts as the store's owner.
    ASSERT_EQ(invoke("start_live_worker", R"({"id":"other"})"), 0) << file_text(answer_file("answer"));
    EXPECT_EQ(wait_for_exit(carrier), 0) << file_text(answer_file("long"));
    EXPECT_EQ(text("SELECT status||' '||coalesce(error_summary,'-') FROM worker_runs WHERE worker_id=?1", "long"),
              "completed -");
    // The two tools overlapped: the long run ended after the other tool, done with its
    // start, had started its own run.
    EXPECT_EQ(text("SELECT ((SELECT completed_at FROM worker_runs WHERE worker_id=?1)>(SELECT started_at FROM "
                   "worker_runs WHERE worker_id='other'))||''",
                   "long"),
              "1");
    EXPECT_EQ(text("SELECT COUNT(*)||'' FROM activity_events WHERE worker_id=?1 AND event_type='run_interrupted'",
                   "long"),
              "0");
}

// A tool carrying a run (a live run or a validation run) is killed (kill -9). Beside a
// window, which repairs at its next look only, and with none, a start from another process,
// of either kind, at once looks at the run's carrier, repairs the run and starts; with no
// window, a call that only reads (list_workers) repairs it too, and shows the task as
// needing attention rather than as running. The killed run is failed once and no step runs
// twice.
TEST_F(RunCarriers, TheRunOfAKilledToolIsRepairedByTheNextStartOrRead) {
    constexpr const char* live_summary = "Tovik closed before this step finished. Completed earlier steps were kept; "
                                         "review the run before retrying from here.";
    constexpr const char* validation_summary = "Tovik closed before this step finished. Completed earlier steps were "
                                               "kept; open the browser to review and retry from here.";
    struct Case {
        const char* name;
        bool beside_a_window;
        std::string killed_carrier;
        std::vector<std::string> next_call;
        std::string statuses;
        const char* summary;
    } const cases[] = {
        // The started run is carried by the call, which ends with it.
        {"a start beside the window", true, "start_live_worker", {"start_live_worker", R"({"id":"long"})"},
         "failed completed", live_summary},
        {"a validation start after a live run", true, "start_live_worker", {"run_worker", R"({"id":"long"})"},
         "failed completed", live_summary},
        {"a validation start after a validation run", true, "run_worker", {"run_worker", R"({"id":"long"})"},
         "failed completed", validation_summary},
        {"a live start after a validation run", true, "run_worker", {"start_live_worker", R"({"id":"long"})"},
         "failed completed", validation_summary},
        {"a read without a window", false, "start_live_worker", {"list_workers", "{}"}, "failed", live_summary},
        {"a start without a window", false, "start_live_worker", {"start_live_worker", R"({"id":"long"})"},
         "failed completed", live_summary},
        {"a validation start without a window", false, "run_worker", {"run_worker", R"({"id":"long"})"},
         "failed completed", validation_summary},
    };
    ASSERT_TRUE(store().execute_batch(long_worker_sql("long")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store().execute_batch("DELETE FROM worker_step_attempts; DELETE FROM worker_step_runs; DELETE FROM "
                                          "worker_runs; DELETE FROM activity_events; UPDATE workers SET "
                                          "status='active'"));
        std::optional<platform::FileLock> window;
        if (c.beside_a_window)
            window.emplace(MUST(data_safety::acquire_single_instance_lock()));
        const pid_t carrier = start_run_carrier(folders(), "long", answer_file("long"), RunReached::running_after_a_step,
                                                c.killed_carrier);
        ASSERT_EQ(run_state(folders(), "long"), "running 1");
        ::kill(carrier, SIGKILL);
        ASSERT_EQ(wait_for_exit(carrier), -1);

        const pid_t next = start_invoke(folders(), c.next_call[0], c.next_call[1], answer_file("next"));
        EXPECT_EQ(wait_for_exit(next), 0) << file_text(answer_file("next"));
        EXPECT_EQ(text("SELECT group_concat(status,' ') FROM (SELECT status FROM worker_runs WHERE worker_id=?1 "
                       "ORDER BY started_at,id)",
                       "long"),
                  c.statuses);
        EXPECT_EQ(text("SELECT error_summary FROM worker_runs WHERE worker_id=?1 ORDER BY started_at LIMIT 1", "long"),
                  c.summary);
        // The killed run is failed once, and no step of either run ran twice.
        EXPECT_EQ(text("SELECT COUNT(*)||'' FROM activity_events WHERE worker_id=?1 AND event_type='run_interrupted'",
                       "long"),
                  "1");
        EXPECT_EQ(text("SELECT (COUNT(*)=COUNT(DISTINCT worker_run_id||' '||worker_step_id))||' '||"
                       "(SELECT COUNT(*) FROM worker_step_attempts WHERE attempt_number>1) FROM worker_step_runs"),
                  "1 0");
        if (c.next_call[0] == "list_workers") {
            const auto listed = nlohmann::json::parse(file_text(answer_file("next")));
            EXPECT_EQ(listed.at(0).at("status"), "needs_attention") << listed.dump();
        }
    }
}

// Another program holds the store's write lock while a tool carries a long run, shorter
// than the busy timeout (5 s) and longer, or a process of the program is stopped (SIGSTOP)
// inside its write, holding the writers' turn and the write lock, and goes on 8 s later.
// The tool goes on until its run has ended, every step run once, and only then exits 0; it
// never leaves its run running for the next call to fail as interrupted. The cases run side
// by side, each on a store of its own, so that their holds pass together.
TEST_F(RunCarriers, AToolCarriesItsRunToTheEndBesideAnotherProgramsLongHold) {
    enum class Holder { other_program, stopped_process };
    struct Case {
        const char* name;
        Holder holder;
        std::chrono::milliseconds hold;
    } const cases[] = {
        {"another program's hold of 4 s", Holder::other_program, std::chrono::milliseconds(4000)},
        {"another program's hold of 7 s", Holder::other_program, std::chrono::milliseconds(7000)},
        {"a process stopped inside its write for 8 s", Holder::stopped_process, std::chrono::milliseconds(8000)},
    };
    struct Side {
        CaseStore store;
        std::string steps;
        pid_t carrier = -1;
        std::optional<LockHolder> foreign;
        std::optional<StoppedHolder> stopped;
        std::chrono::steady_clock::time_point stopped_at;
    };
    std::vector<std::unique_ptr<Side>> sides;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side& side = *sides.emplace_back(std::make_unique<Side>());
        ASSERT_EQ(side.store.made(), 0) << file_text(side.store.answer_file("answer"));
        ASSERT_TRUE(side.store.store().execute_batch(long_worker_sql("long", 400)));
        side.steps = side.store.text("SELECT COUNT(*)||'' FROM worker_steps WHERE worker_id='long'");
    }
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].name);
        Side& side = *sides[n];
        side.carrier = start_run_carrier(side.store.folders(), "long", side.store.answer_file("long"),
                                         RunReached::running_after_a_step);
        ASSERT_EQ(run_state(side.store.folders(), "long"), "running 1");
        if (cases[n].holder == Holder::other_program) {
            side.foreign.emplace(side.store.store_file(), side.store.home(), cases[n].hold);
            while (!side.foreign->settled())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(side.foreign->holds());
            // The run is under way, stopped at the lock, while the other program holds it.
            EXPECT_EQ(run_state(side.store.folders(), "long"), "running 1");
        } else {
            side.stopped.emplace(side.store.store_file());
            side.stopped_at = std::chrono::steady_clock::now();
            ASSERT_TRUE(side.stopped->holds());
        }
    }
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].name);
        Side& side = *sides[n];
        if (side.stopped) {
            std::this_thread::sleep_until(side.stopped_at + cases[n].hold);
            EXPECT_EQ(run_state(side.store.folders(), "long"), "running 1");
            side.stopped->go_on();
        }
        // The other program's hold ends by itself.
        side.foreign.reset();
    }
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].name);
        Side& side = *sides[n];
        EXPECT_EQ(wait_for_exit(side.carrier), 0) << file_text(side.store.answer_file("long"));
        EXPECT_EQ(side.store.text("SELECT status||' '||coalesce(error_summary,'-') FROM worker_runs WHERE "
                                  "worker_id='long'"),
                  "completed -");
        EXPECT_EQ(side.store.text("SELECT COUNT(*)||' '||SUM(status='completed') FROM worker_step_runs"),
                  side.steps + " " + side.steps);
    }
}

// Another program takes the store's write lock once about a hundred steps of a run have
// completed and holds it 6 s and 15 s, longer than the busy timeout: a validation run
// (`run_worker`) and a live run (`start_live_worker`) are each carried through the hold to
// their end by the tool call that carries them, each step run once, and the call exits 0.
// The cases run side by side, each on a store of its own, so that their holds pass together.
TEST_F(RunCarriers, EveryToolCarrierCarriesItsRunThroughAnotherProgramsHold) {
    struct Case {
        const char* command;
        std::chrono::milliseconds hold;
    } const cases[] = {
        {"run_worker", std::chrono::milliseconds(6000)},
        {"run_worker", std::chrono::milliseconds(15000)},
        {"start_live_worker", std::chrono::milliseconds(6000)},
        {"start_live_worker", std::chrono::milliseconds(15000)},
    };
    auto name_of = [](const Case& c) {
        return std::string(c.command) + " beside a hold of " + std::to_string(c.hold.count()) + " ms";
    };
    struct Side {
        CaseStore store;
        pid_t carrier = -1;
        std::unique_ptr<HoldBetweenWrites> foreign;
        int held_at = 0;
        std::chrono::steady_clock::time_point ends_at;
    };
    std::vector<std::unique_ptr<Side>> sides;
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c));
        Side& side = *sides.emplace_back(std::make_unique<Side>());
        ASSERT_EQ(side.store.made(), 0) << file_text(side.store.answer_file("answer"));
        ASSERT_TRUE(side.store.store().execute_batch(quick_steps_worker_sql("long", 2001)));
    }
    auto completed_steps = [](Side& side) {
        return std::stoi(side.store.text("SELECT COUNT(*)||'' FROM worker_step_runs WHERE status='completed'"));
    };
    // Each carrier starts once the one before is held, so that none runs to its end while the
    // test takes the holds before it.
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(name_of(cases[n]));
        Side& side = *sides[n];
        side.carrier = start_invoke(side.store.folders(), cases[n].command, R"({"id":"long"})",
                                    side.store.answer_file("long"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (completed_steps(side) < 100 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        side.foreign = std::make_unique<HoldBetweenWrites>(side.store.store_file(), side.carrier);
        side.ends_at = std::chrono::steady_clock::now() + cases[n].hold;
        ASSERT_TRUE(side.foreign->holds());
        // Held after a hundred steps, before the run's end, and the run waits.
        side.held_at = completed_steps(side);
        EXPECT_GE(side.held_at, 100);
        EXPECT_LT(side.held_at, 2001);
    }
    // Each hold is let go once it has lasted its time, the shortest first.
    std::vector<Side*> by_end;
    for (const auto& side : sides)
        by_end.push_back(side.get());
    std::ranges::sort(by_end, {}, &Side::ends_at);
    for (Side* side : by_end) {
        std::this_thread::sleep_until(side->ends_at);
        EXPECT_EQ(side->store.text("SELECT status FROM worker_runs WHERE worker_id='long'"), "running");
        EXPECT_EQ(completed_steps(*side), side->held_at);
        side->foreign.reset();
    }
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(name_of(cases[n]));
        Side& side = *sides[n];
        EXPECT_EQ(wait_for_exit(side.carrier), 0) << file_text(side.store.answer_file("long")).substr(0, 500);
        EXPECT_EQ(side.store.text("SELECT status||' '||coalesce(error_summary,'-') FROM worker_runs WHERE "
                                  "worker_id='long'"),
                  "completed -");
        EXPECT_EQ(side.store.text("SELECT COUNT(*)||' '||SUM(status='completed')||' '||COUNT(DISTINCT "
                                  "worker_step_id) FROM worker_step_runs"),
                  "2001 2001 2001");
    }
}

// The store gains a second name (a hard link in another folder) while a tool call carries a
// live run of 601 steps: the store refuses every write from then on, and the call, which
// carries the run on a connection it keeps from step to step, stops writing once it sees the
// link (the step under way at most is completed), so the refusal's "nothing was written" is
// true. It says so instead of ending as though it had: its last line is the refusal and it
// exits 1, whatever its command answered at the run's start. Once the link has gone, the
// next call ends the run left behind, failed with that reason.
TEST_F(RunCarriers, AToolWhoseStoreGainsASecondNameUnderItsRunExitsOneSayingWhy) {
    const auto store_file = m_home.path() / "app.tovik.desktop" / "tovik.sqlite";
    const auto link = m_home.path() / "elsewhere" / "tovik.sqlite";
    std::filesystem::create_directories(link.parent_path());
    ASSERT_TRUE(store().execute_batch(long_worker_sql("long", 600)));
    const pid_t carrier = start_run_carrier(folders(), "long", answer_file("long"), RunReached::running_after_a_step);
    ASSERT_EQ(run_state(folders(), "long"), "running 1");
    // A second into the run, with most of its steps still to come.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(std::stoi(text("SELECT COUNT(*)||'' FROM worker_step_runs WHERE status='completed'")), 601);
    store::close_idle_connections();
    const int before_the_link = std::stoi(text("SELECT COUNT(*)||'' FROM worker_step_runs WHERE status='completed'"));
    store::close_idle_connections();
    std::filesystem::create_hard_link(store_file, link);
    EXPECT_EQ(wait_for_exit(carrier), 1) << file_text(answer_file("long"));
    // The call stopped writing once it saw the link: the step under way then, and the
    // admission of the next one in its completion, at most.
    std::filesystem::remove(link);
    const int after_the_link = std::stoi(text("SELECT COUNT(*)||'' FROM worker_step_runs WHERE status='completed'"));
    store::close_idle_connections();
    std::printf("steps completed before the link %d, after it %d\n", before_the_link, after_the_link - before_the_link);
    EXPECT_LE(after_the_link - before_the_link, 2);
    EXPECT_LT(after_the_link, 601);
    EXPECT_EQ(run_state(folders(), "long").substr(0, 7), "running");
    std::string output = file_text(answer_file("long"));
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    const std::string last_line = output.substr(output.rfind('\n') + 1);
    const std::string refusal = "The store file " + store_file.string() + " has more than one name (a hard link)";
    EXPECT_TRUE(last_line.starts_with(refusal)) << output;
    std::filesystem::remove(link);
    EXPECT_EQ(invoke("list_workers", "{}"), 0) << answer();
    // The run left behind is ended by the repair: completed where each of its steps had
    // completed on the connection the carrier already had open, failed with the reason
    // otherwise; no step ran twice.
    const std::string completed = text("SELECT COUNT(*)||'' FROM worker_step_runs WHERE status='completed'");
    EXPECT_EQ(text("SELECT status||' '||coalesce(error_summary,'-') FROM worker_runs"),
              completed == "601" ? "completed -" : "failed " + last_line);
    EXPECT_EQ(text("SELECT (COUNT(*)=COUNT(DISTINCT worker_step_id))||'' FROM worker_step_runs"), "1");
}

// A read that meets the run of a killed tool while another program holds the store's write
// lock: the repair is a write, which the read tries for a moment only, as a writer's start
// looks at the lock, and then leaves for a later call; the read answers at once with the
// store as it stands. Once the lock is free, the next read repairs the run.
TEST_F(RunCarriers, AReadBesideAnotherProgramsWriteLockLeavesTheRepairForLater) {
    ASSERT_TRUE(store().execute_batch(long_worker_sql("long")));
    const pid_t carrier = start_run_carrier(folders(), "long", answer_file("long"), RunReached::running_after_a_step);
    ASSERT_GT(carrier, 0);
    ASSERT_EQ(run_state(folders(), "long"), "running 1");
    ::kill(carrier, SIGKILL);
    ASSERT_EQ(wait_for_exit(carrier), -1);
    {
        // Longer than the read's busy timeout (5 s), which a repair that waited for the
        // lock would wait out.
        LockHolder foreign(m_home.path() / "app.tovik.desktop" / "tovik.sqlite", m_home.path(),
                           std::chrono::milliseconds(6000));
        while (!foreign.settled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(foreign.holds());
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(invoke("list_workers", "{}"), 0) << answer();
        const auto took = std::chrono::steady_clock::now() - began;
        std::printf("a read beside the lock: %.3f s\n", std::chrono::duration<double>(took).count());
        // Half the busy timeout: generous against a loaded machine.
        EXPECT_LT(took, std::chrono::milliseconds(2500));
        EXPECT_TRUE(answer().starts_with("[")) << answer();
        EXPECT_EQ(run_state(folders(), "long"), "running 1");
    }
    EXPECT_EQ(invoke("list_workers", "{}"), 0) << answer();
    EXPECT_EQ(run_state(folders(), "long").substr(0, 6), "failed");
}

}  // namespace
}  // namespace tovik::testing
