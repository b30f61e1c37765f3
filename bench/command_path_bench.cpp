// The task list, the task page and Home through the whole command path a page's call
// takes, beside the same calls made to the dispatcher in this process, each against the
// floor of its work in the same iterations, on the worker stores of worker_stores.h
// (10,000, 100,000 and 1,000,000 workers).
//
// The command path is the page test host's: the program's own gate, dispatcher, threads and
// answer behind `POST /__tovik/invoke` on a loopback connection that stays open, in one host
// process started per store with --data-home on the kept store (its connection pool and
// caches warm after the first call). Each call through the host is timed net of a no-op
// call that takes the same way through the threads: `list_workers` with an argument of the
// wrong kind, which its command refuses where the work would start, answering a short error.
//
// The floor is the command's own statements, captured from the program with their
// parameters, each distinct one prepared once on an open raw connection and run inside one
// read transaction, every column of every row read and written as JSON by hand
// (statement_floor.h).
//
// Figures per store and command (ListWorkers, GetWorker, Overview):
//   <Command>_ThroughHost  the host call; `floor_ms` the floor, `noop_ms` the no-op call,
//                        `host_ms` the host call as it stands, `ratio` the host call net
//                        of the no-op over the floor, and `reply_bytes` the size of the
//                        host's reply;
//   <Command>_InProcess  the dispatcher call in this process; `ratio` over the floor;
//   <Command>_HostMemory a fresh host after one call: `rss_after_mb` resident right after
//                        it, `rss_idle_mb` after a few idle seconds, `first_ms`, `again_ms`
//                        (the next call after the idle seconds) and `repeat_ms` (one more
//                        right after that);
//   <Command>_Clients/N  N connections to the host (2, 4, 8 and 16 for the task page, 8 for
//                        the others), each making the call at once, a round at a time:
//                        `round_ms` a round through the host, `floor_ms` N floors run at
//                        once on N raw connections (their rows read, not written as JSON),
//                        and `ratio` the one over the other;
//   ListWorkers_BurstMemory/N a fresh host after N task lists at once on N connections:
//                        `burst_ms` the burst, `rss_after_mb` resident right after it and
//                        `rss_idle_mb` six seconds later;
//   GetWorkerDuringList  the task page asked for on a second connection while the first
//                        waits for the task list: `during_list_ms` its answer,
//                        `alone_ms` the same call with nothing else under way, `list_ms`
//                        the list on its own.
// Pin the run to a few cores (taskset), since the host's threads and the floor take turns,
// and repeat it (--benchmark_repetitions) for medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/command_registry.h"
#include "app/program_services.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "program_settings.h"
#include "statement_floor.h"
#include "worker_stores.h"

extern char** environ;

namespace {

using namespace tovik;
using namespace tovik::bench;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

// One keep-alive loopback connection to a page test host.
class HostConnection {
public:
    explicit HostConnection(int port) { connect_to(port); }
    ~HostConnection() { ::close(m_socket); }
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    // The host's reply to `command` with `args` (a JSON text): {"ok":...} or {"error":...}.
    const std::string& call(std::string_view command, std::string_view args) {
        std::string body = R"({"cmd":")" + std::string(command) + R"(","args":)" + std::string(args) + "}";
        std::string request = "POST /__tovik/invoke HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
        for (size_t sent = 0; sent < request.size();) {
            ssize_t written = ::send(m_socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (written <= 0)
                die("the host closed the connection");
            sent += static_cast<size_t>(written);
        }
        read_reply();
        return m_reply;
    }

private:
    void connect_to(int port) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            die("could not connect to the host");
        int on = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    // Reads one response: its head up to the blank line, then Content-Length bytes of body,
    // received straight into the reply, so the client copies no more than a page would.
    void read_reply() {
        size_t head_end;
        while ((head_end = m_buffer.find("\r\n\r\n")) == std::string::npos)
            receive_into_buffer();
        const std::string_view head(m_buffer.data(), head_end);
        if (!head.starts_with("HTTP/1.1 200"))
            die("the host answered " + std::string(head));
        size_t length_at = head.find("Content-Length: ");
        if (length_at == std::string::npos)
            length_at = head.find("content-length: ");
        if (length_at == std::string::npos)
            die("the host's answer has no length");
        const size_t length = std::strtoull(m_buffer.c_str() + length_at + 16, nullptr, 10);
        const size_t body_at = head_end + 4;
        const size_t buffered = std::min(length, m_buffer.size() - body_at);
        m_reply.resize(length);
        std::memcpy(m_reply.data(), m_buffer.data() + body_at, buffered);
        m_buffer.erase(0, body_at + buffered);
        for (size_t got = buffered; got < length;) {
            ssize_t received = ::recv(m_socket, m_reply.data() + got, length - got, 0);
            if (received <= 0)
                die("the host closed the connection");
            got += static_cast<size_t>(received);
        }
    }
    void receive_into_buffer() {
        char chunk[4096];
        ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (got <= 0)
            die("the host closed the connection");
        m_buffer.append(chunk, static_cast<size_t>(got));
    }

    int m_socket = -1;
    std::string m_buffer;
    std::string m_reply;
};

// One page test host on a kept store, and one keep-alive connection to it. The host ends
// when its standard input closes.
class Host {
public:
    explicit Host(const std::filesystem::path& data_home) {
        int input[2], output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0)
            die("no pipes for the host");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        // The host built beside the bench, or another (an older build, to compare with)
        // named in the environment as for the page tests.
        const char* named = std::getenv("TOVIK_PAGE_TEST_HOST");
        std::string program = named && *named ? named : TOVIK_PAGE_TEST_HOST;
        std::string flag = "--data-home";
        std::string folder = data_home.string();
        char* argv[] = {program.data(), flag.data(), folder.data(), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            die("the host did not start: " + program);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        // The first line names the port. The host writes nothing more unless a command
        // logs a line; the pipe stays open so that such a line never ends the host.
        m_output = output[0];
        std::string line;
        char c;
        while (::read(m_output, &c, 1) == 1 && c != '\n')
            line += c;
        auto ready = nlohmann::json::parse(line, nullptr, false);
        if (!ready.is_object() || !ready.contains("port"))
            die("the host did not say its port: " + line);
        m_port = ready["port"].get<int>();
        m_connection.emplace(m_port);
    }
    ~Host() {
        m_connection.reset();
        ::close(m_input);
        ::close(m_output);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The host's resident memory in MB, from /proc.
    double resident_megabytes() const {
        std::FILE* status = std::fopen(("/proc/" + std::to_string(m_pid) + "/statm").c_str(), "r");
        long size = 0, resident = 0;
        if (!status)
            return -1;
        if (std::fscanf(status, "%ld %ld", &size, &resident) != 2)
            resident = -1;
        std::fclose(status);
        return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
    }

    // The host's reply to `command` with `args` (a JSON text), on the first connection.
    const std::string& call(std::string_view command, std::string_view args) {
        return m_connection->call(command, args);
    }

    // Another keep-alive connection to the host, as another page or client holds.
    std::unique_ptr<HostConnection> connect() const { return std::make_unique<HostConnection>(m_port); }

private:
    pid_t m_pid = 0;
    int m_input = -1;
    int m_output = -1;
    int m_port = 0;
    std::optional<HostConnection> m_connection;
};


// The host of the store now in use, started at its first figure and kept for the others.
Host& host_of(const StoreShape& shape) {
    static std::unique_ptr<Host> host;
    static std::string started_for;
    if (started_for != shape.name) {
        host.reset();
        host = std::make_unique<Host>(data_home(shape));
        started_for = shape.name;
    }
    return *host;
}

// The no-op: refused at its first argument, on the thread its command runs on.
constexpr std::string_view k_noop_command = "list_workers";
constexpr std::string_view k_noop_args = R"({"status":5})";

const ipc::CommandTable& command_table() {
    static const ipc::CommandTable table = app::command_table(app::start_program_services());
    return table;
}

void in_process_call(benchmark::State& state, const MeasuredCommand& measured) {
    auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, measured.command,
                                             measured.args.c_str());
    if (!command_table().dispatch_command(test_call.call) || !test_call.answer->wait()) {
        state.SkipWithError((measured.command + " did not answer").c_str());
        return;
    }
    if (test_call.answer->kind != platform::shell::AnswerKind::Success)
        state.SkipWithError(test_call.answer->describe().c_str());
    const platform::shell::AnswerBody& answer = test_call.answer->body;
    benchmark::DoNotOptimize(answer.is_text() ? answer.text().size() : answer.json().size());
}

StatementFloor make_floor(const MeasuredCommand& measured) {
    const std::filesystem::path path = MUST(store::database_file_path());
    return StatementFloor(path, capture_reads(path, measured.read));
}

void run_through_host(benchmark::State& state, const StoreShape& shape, const MeasuredCommand& measured) {
    use_store(shape);
    if (command_table().execution_of(measured.command) != command_table().execution_of(k_noop_command)) {
        state.SkipWithError("the no-op does not run where the command runs");
        return;
    }
    StatementFloor floor = make_floor(measured);
    Host& host = host_of(shape);
    // The first calls warm the host's pool and caches, as a page's first calls do.
    host.call(k_noop_command, k_noop_args);
    host.call(measured.command, measured.args);
    using Clock = std::chrono::steady_clock;
    double noop_seconds = 0, host_seconds = 0, floor_seconds = 0;
    std::string out;
    size_t bytes = 0, reply_bytes = 0;
    // The no-op comes last in each iteration, after the floor has given the host the time
    // to let go of the command's answer: it meets the host idle, as the command does.
    for (auto _ : state) {
        const auto started = Clock::now();
        const std::string& reply = host.call(measured.command, measured.args);
        const auto ended = Clock::now();
        if (!reply.starts_with(R"({"ok":)")) {
            state.SkipWithError(reply.substr(0, 300).c_str());
            break;
        }
        reply_bytes = reply.size();
        bytes += floor.run(true, out);
        const auto floor_ended = Clock::now();
        if (!host.call(k_noop_command, k_noop_args).starts_with(R"({"error":)")) {
            state.SkipWithError("the no-op was not refused");
            break;
        }
        const auto noop_ended = Clock::now();
        const double seconds = std::chrono::duration<double>(ended - started).count();
        host_seconds += seconds;
        floor_seconds += std::chrono::duration<double>(floor_ended - ended).count();
        noop_seconds += std::chrono::duration<double>(noop_ended - floor_ended).count();
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(bytes);
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["floor_ms"] = floor_seconds * 1000 / iterations;
    state.counters["noop_ms"] = noop_seconds * 1000 / iterations;
    state.counters["host_ms"] = host_seconds * 1000 / iterations;
    state.counters["ratio"] = floor_seconds > 0 ? (host_seconds - noop_seconds) / floor_seconds : 0;
    state.counters["statement_runs"] = static_cast<double>(floor.runs());
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}

void run_in_process(benchmark::State& state, const StoreShape& shape, const MeasuredCommand& measured) {
    use_store(shape);
    StatementFloor floor = make_floor(measured);
    in_process_call(state, measured);
    time_against_floor(state, floor, true, [&] { in_process_call(state, measured); });
}

// What a host holds after one call and after a few idle seconds, and what the calls
// after the idle seconds cost: the freed answer is given back once the host is idle.
void run_host_memory(benchmark::State& state, const StoreShape& shape, const MeasuredCommand& measured) {
    use_store(shape);
    using Clock = std::chrono::steady_clock;
    auto timed_call = [&](Host& host) {
        const auto started = Clock::now();
        const std::string& reply = host.call(measured.command, measured.args);
        if (!reply.starts_with(R"({"ok":)"))
            state.SkipWithError(reply.substr(0, 300).c_str());
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };
    for (auto _ : state) {
        Host host(data_home(shape));
        host.call(k_noop_command, k_noop_args);
        state.counters["first_ms"] = timed_call(host);
        state.counters["rss_after_mb"] = host.resident_megabytes();
        std::this_thread::sleep_for(std::chrono::seconds(6));
        state.counters["rss_idle_mb"] = host.resident_megabytes();
        const double again = timed_call(host);
        state.counters["again_ms"] = again;
        state.counters["repeat_ms"] = timed_call(host);
        state.SetIterationTime(again / 1000);
    }
}

// Runs `call(i)` on `count` threads at once and answers the seconds from the start of the
// first to the end of the last.
double seconds_side_by_side(int count, const std::function<void(int)>& call) {
    using Clock = std::chrono::steady_clock;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            call(i);
        });
    while (ready != count)
        std::this_thread::yield();
    const auto started = Clock::now();
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// `clients` connections to the host, each making the call at once, a round at a time,
// against as many floors run at once on raw connections.
void run_clients(benchmark::State& state, const StoreShape& shape, const MeasuredCommand& measured) {
    const int clients = static_cast<int>(state.range(0));
    use_store(shape);
    Host& host = host_of(shape);
    std::vector<std::unique_ptr<HostConnection>> connections;
    std::vector<std::unique_ptr<StatementFloor>> floors;
    const std::filesystem::path path = MUST(store::database_file_path());
    const CapturedReads reads = capture_reads(path, measured.read);
    for (int i = 0; i < clients; ++i) {
        connections.push_back(host.connect());
        floors.push_back(std::make_unique<StatementFloor>(path, reads));
    }
    std::vector<std::string> outs(clients);
    std::atomic<bool> refused{false};
    auto through_host = [&](int i) {
        if (!connections[i]->call(measured.command, measured.args).starts_with(R"({"ok":)"))
            refused = true;
    };
    // The floors read every column of every row without writing it out: sixteen copies of
    // a million tasks' rows as text would crowd the store's pages out of memory.
    auto floor_of = [&](int i) { benchmark::DoNotOptimize(floors[i]->run(false, outs[i])); };
    // A first round warms every connection, on both sides.
    seconds_side_by_side(clients, through_host);
    seconds_side_by_side(clients, floor_of);
    double host_seconds = 0, floor_seconds = 0;
    for (auto _ : state) {
        const double round = seconds_side_by_side(clients, through_host);
        floor_seconds += seconds_side_by_side(clients, floor_of);
        host_seconds += round;
        state.SetIterationTime(round);
    }
    if (refused)
        state.SkipWithError("a client's call was refused");
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["round_ms"] = host_seconds * 1000 / iterations;
    state.counters["floor_ms"] = floor_seconds * 1000 / iterations;
    state.counters["ratio"] = floor_seconds > 0 ? host_seconds / floor_seconds : 0;
}

// A fresh host after a burst of `clients` calls at once: what it holds right after, and a
// few idle seconds later, once the freed answers and the idle connections' page caches
// have been given back.
void run_burst_memory(benchmark::State& state, const StoreShape& shape, const MeasuredCommand& measured) {
    const int clients = static_cast<int>(state.range(0));
    use_store(shape);
    for (auto _ : state) {
        Host host(data_home(shape));
        std::vector<std::unique_ptr<HostConnection>> connections;
        for (int i = 0; i < clients; ++i)
            connections.push_back(host.connect());
        host.call(k_noop_command, k_noop_args);
        std::atomic<bool> refused{false};
        const double burst = seconds_side_by_side(clients, [&](int i) {
            if (!connections[i]->call(measured.command, measured.args).starts_with(R"({"ok":)"))
                refused = true;
        });
        if (refused)
            state.SkipWithError("a client's call was refused");
        state.counters["burst_ms"] = burst * 1000;
        state.counters["rss_after_mb"] = host.resident_megabytes();
        std::this_thread::sleep_for(std::chrono::seconds(6));
        state.counters["rss_idle_mb"] = host.resident_megabytes();
        state.SetIterationTime(burst);
    }
}

void run_get_worker_during_list(benchmark::State& state, const StoreShape& shape) {
    use_store(shape);
    const std::vector<MeasuredCommand> commands = worker_store_commands(shape);
    const MeasuredCommand& list = commands[0];
    const MeasuredCommand& page = commands[1];
    Host& host = host_of(shape);
    std::unique_ptr<HostConnection> second = host.connect();
    using Clock = std::chrono::steady_clock;
    auto timed = [&](HostConnection& connection, const MeasuredCommand& measured) {
        const auto started = Clock::now();
        if (!connection.call(measured.command, measured.args).starts_with(R"({"ok":)"))
            state.SkipWithError((measured.command + " was refused").c_str());
        return std::chrono::duration<double>(Clock::now() - started).count();
    };
    timed(*second, page);
    const double list_seconds = timed(*second, list);
    double during = 0, alone = 0;
    for (auto _ : state) {
        alone += timed(*second, page);
        // The list is under way on the first connection (a quarter of its time in) when the
        // page asks for the task.
        std::thread lister([&] { host.call(list.command, list.args); });
        std::this_thread::sleep_for(std::chrono::duration<double>(list_seconds / 4));
        const double waited = timed(*second, page);
        lister.join();
        during += waited;
        state.SetIterationTime(waited);
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["during_list_ms"] = during * 1000 / iterations;
    state.counters["alone_ms"] = alone * 1000 / iterations;
    state.counters["list_ms"] = list_seconds * 1000;
}

void register_shape(const StoreShape& shape) {
    const std::string prefix = std::string("BM_") + shape.name + "_";
    for (const MeasuredCommand& measured : worker_store_commands(shape)) {
        benchmark::RegisterBenchmark((prefix + measured.figure + "_ThroughHost").c_str(),
                                     [&shape, measured](benchmark::State& state) {
                                         run_through_host(state, shape, measured);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + measured.figure + "_InProcess").c_str(),
                                     [&shape, measured](benchmark::State& state) {
                                         run_in_process(state, shape, measured);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + measured.figure + "_HostMemory").c_str(),
                                     [&shape, measured](benchmark::State& state) {
                                         run_host_memory(state, shape, measured);
                                     })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        auto* clients = benchmark::RegisterBenchmark((prefix + measured.figure + "_Clients").c_str(),
                                                     [&shape, measured](benchmark::State& state) {
                                                         run_clients(state, shape, measured);
                                                     })
                            ->UseManualTime()
                            ->Unit(benchmark::kMillisecond);
        // The task page, the call that many pages and tools make at once, from 2 to 16
        // clients; the lists and Home from eight.
        if (measured.figure == std::string("GetWorker"))
            clients->Arg(2)->Arg(4)->Arg(8)->Arg(16);
        else
            clients->Arg(8);
        if (measured.figure == std::string("ListWorkers"))
            benchmark::RegisterBenchmark((prefix + measured.figure + "_BurstMemory").c_str(),
                                         [&shape, measured](benchmark::State& state) {
                                             run_burst_memory(state, shape, measured);
                                         })
                ->UseManualTime()
                ->Iterations(1)
                ->Arg(1)
                ->Arg(12)
                ->Arg(16)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark((prefix + "GetWorkerDuringList").c_str(),
                                 [&shape](benchmark::State& state) { run_get_worker_during_list(state, shape); })
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
    register_shape(k_many_workers);
    register_shape(k_hundred_thousand_workers);
    register_shape(k_million_workers);
    return true;
}();

}  // namespace
