// mcp_bench [ROUND_TRIPS [PROGRAM]]
//
// The agent server as an agent meets it: starts the real `tovik --mcp` (or PROGRAM) on two pipes,
// initializes it, reads its resident memory while idle, then times request round trips
// (write one line, read the reply line) for a ping, the tool list, a draft tool call and
// each question tool against a small store, and prints p50, p99 and the memory again.
// Each request's floor is a bare stdio echo (`cat` on the same two pipes) of a line as
// long as its reply, timed in the same run, the two taking turns round trip by round
// trip; `vs_echo` is the ratio of the two p50s.
//
// A question tool also has the floor of its work, a third server on two pipes taking its
// turn: it holds the lock file open and the store's connections with every statement
// prepared, and for each line takes the shared lock, looks for a waiting restore and a
// replaced store, hashes the code, runs the statements the tool ran (captured from the
// tool's own call in this process, parameters written in) in the transactions they ran in,
// lets go of the lock and writes a line as long as the reply; `vs_floor` is the tool's p50
// over that floor's.

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/mcp_tools.h"
#include "agents/question_sharing.h"
#include "platform/clock.h"
#include "statement_floor.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "upgrade/upgrade_list.h"

namespace {

using Clock = std::chrono::steady_clock;

// The resident set of the process, split into heap and file pages, and its peak.
std::string memory_figures(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::string figures;
    for (const char* field : {"VmRSS:", "RssAnon:", "RssFile:", "VmHWM:"}) {
        status.clear();
        status.seekg(0);
        while (std::getline(status, line))
            if (line.starts_with(field)) {
                std::istringstream value(line.substr(std::string_view(field).size()));
                long kib = 0;
                value >> kib;
                std::string name(field);
                name.pop_back();
                figures += (figures.empty() ? "" : ", ") + name + " " + std::to_string(kib) + " KiB";
            }
    }
    return figures;
}

// A store in `data_dir` with one open question shared under `code` and another one
// connected to a recurring link under `link_code`.
void make_store(const std::filesystem::path& data_dir, const std::string& code, const std::string& link_code) {
    std::filesystem::create_directories(data_dir);
    auto db = MUST(tovik::store::open_database_at(data_dir / "tovik.sqlite", tovik::store::OpenMode::ReadWriteCreate));
    MUST(tovik::upgrade::migrate_database(db));
    MUST(db.execute_batch(R"sql(
INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w1', 'Jobs', 'Finds jobs', 1, 1);
INSERT INTO worker_information_requests (id, worker_id, question, created_at) VALUES ('q1', 'w1', 'Which city?', 1);
INSERT INTO worker_information_requests (id, worker_id, question, created_at) VALUES ('q2', 'w1', 'Which day?', 2);
)sql"));
    auto question = MUST(tovik::agents::load_shareable_question(db, "q1"));
    auto insert = MUST(db.prepare(
        "INSERT INTO agent_question_grants(request_id,token_hash,question_digest,expires_at) VALUES('q1',?1,?2,?3)"));
    MUST(insert.bind_all(tovik::agents::hash_sharing_code(code), question.question_digest,
                         tovik::platform::system_time_ms() + 3'600'000));
    MUST(insert.run());
    auto link = MUST(db.prepare(R"sql(
INSERT INTO agent_question_links(token_hash, worker_id, first_request, stage, fact, contract, blocks, prompt,
                                 kind, choices, boundary_rowid, created_at, expires_at)
SELECT ?1, worker_id, id, stage_id, missing_fact_id, action_contract_id, blocks_worker, question,
       expected_answer_type, suggested_choices_json, (SELECT max(rowid) FROM worker_information_requests),
       created_at, ?2
  FROM worker_information_requests WHERE id = 'q2')sql"));
    MUST(link.bind_all(tovik::agents::hash_sharing_code(link_code), tovik::platform::system_time_ms() + 3'600'000));
    MUST(link.run());
    MUST(tovik::agents::ensure_agent_question_lock_file(data_dir));
}

class Server {
public:
    enum class Program { tovik, echo };

    // A server whose child runs `serve` on standard input and output instead of a program.
    Server(const std::filesystem::path& home, const std::function<void()>& serve) : Server(home, nullptr, Program::echo, &serve) {}

    Server(const std::filesystem::path& home, const char* path, Program program = Program::tovik,
           const std::function<void()>* serve = nullptr) {
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            std::abort();
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            if (serve) {
                (*serve)();
                _exit(0);
            }
            if (program == Program::echo)
                execlp("cat", "cat", nullptr);
            else
                execl(path, path, "--mcp", nullptr);
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        m_in = to_child[1];
        m_out = from_child[0];
    }
    ~Server() {
        close(m_in);
        close(m_out);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    pid_t pid() const { return m_pid; }

    std::string round_trip(const std::string& line) {
        std::string text = line + "\n";
        if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::abort();
        for (;;) {
            std::size_t feed = m_pending.find('\n');
            if (feed != std::string::npos) {
                std::string reply = m_pending.substr(0, feed);
                m_pending.erase(0, feed + 1);
                return reply;
            }
            char chunk[65536];
            ssize_t count = read(m_out, chunk, sizeof chunk);
            if (count <= 0)
                std::abort();
            m_pending.append(chunk, static_cast<std::size_t>(count));
        }
    }

    void send(const std::string& line) {
        std::string text = line + "\n";
        if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::abort();
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
};

struct Timing {
    std::vector<double> micros;
    double at(double share) const { return micros[static_cast<std::size_t>(share * (micros.size() - 1))]; }
    double median() {
        std::sort(micros.begin(), micros.end());
        return at(0.5);
    }
};

// The floor of one question tool's work: the code it hashes, whether it derives a question
// code (next_matching_question) and the statements its call ran.
struct QuestionFloor {
    std::string code;
    bool derives_code = false;
    tovik::bench::CapturedReads statements;
};

// The floor server's loop (see the head of this file): each line is "<floor> <reply bytes>
// <request>", answered with a line of that many bytes.
void serve_question_floors(const std::filesystem::path& data_dir, const std::vector<QuestionFloor>& floors) {
    const int lock = open((data_dir / ".agent-questions.lock").c_str(), O_RDONLY | O_CLOEXEC);
    const std::string pending_restore = data_dir / "pending-restore.json";
    std::vector<std::unique_ptr<tovik::bench::StatementFloor>> prepared;
    for (const QuestionFloor& floor : floors)
        prepared.push_back(std::make_unique<tovik::bench::StatementFloor>(
            data_dir / "tovik.sqlite", floor.statements, tovik::bench::FloorTransactions::as_captured));
    std::string pending;
    std::string out;
    std::string reply;
    char chunk[65536];
    for (;;) {
        std::size_t feed;
        while ((feed = pending.find('\n')) == std::string::npos) {
            ssize_t count = read(0, chunk, sizeof chunk);
            if (count <= 0)
                return;
            pending.append(chunk, static_cast<std::size_t>(count));
        }
        char* end = nullptr;
        const std::size_t index = std::strtoul(pending.c_str(), &end, 10);
        const std::size_t bytes = std::strtoul(end, nullptr, 10);
        pending.erase(0, feed + 1);
        const QuestionFloor& floor = floors.at(index);
        struct stat status;
        int moved = 1;
        if (flock(lock, LOCK_SH | LOCK_NB) != 0 || stat(pending_restore.c_str(), &status) == 0 ||
            sqlite3_file_control(prepared[index]->handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
            moved)
            std::abort();
        std::string hash = tovik::support::sha256_hex(floor.code);
        std::string digest = tovik::support::sha256_hex(hash + floor.code + hash);
        if (floor.derives_code)
            digest = tovik::support::sha256_hex(tovik::support::encode_base64url(std::string_view(
                reinterpret_cast<const char*>(tovik::support::hmac_sha256(floor.code, digest).data()), 32)));
        prepared[index]->run(false, out);
        flock(lock, LOCK_UN);
        benchmark::DoNotOptimize(digest);
        reply.assign(bytes, 'x');
        reply.push_back('\n');
        if (write(1, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
            return;
    }
}

// One round trip, in microseconds; a reply without `expect` ends the bench.
double timed_round_trip(Server& server, const char* name, const std::string& request, const std::string& expect) {
    auto start = Clock::now();
    std::string reply = server.round_trip(request);
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (reply.find(expect) == std::string::npos) {
        std::fprintf(stderr, "%s: unexpected reply %s\n", name, reply.c_str());
        std::exit(1);
    }
    return micros;
}

// The server of a question tool's work floor and which of its floors the tool has.
struct WorkFloor {
    Server& server;
    std::size_t index;
};

// The request and its floors take turns, one round trip each, so that a load that comes
// and goes on the machine weighs on all of them alike.
void time_request(Server& server, Server& echo, const char* name, const std::string& request,
                  const std::string& expect, int count, std::optional<WorkFloor> work = std::nullopt) {
    const std::size_t reply_bytes = server.round_trip(request).size();
    const std::string echoed(reply_bytes, 'x');
    const std::string floor_request = work ? std::to_string(work->index) + " " + std::to_string(reply_bytes) + " " + request
                                           : std::string();
    Timing timing;
    Timing floor;
    Timing work_floor;
    for (int i = 0; i < count; ++i) {
        timing.micros.push_back(timed_round_trip(server, name, request, expect));
        floor.micros.push_back(timed_round_trip(echo, "echo", echoed, echoed));
        if (work)
            work_floor.micros.push_back(timed_round_trip(work->server, "floor", floor_request, echoed));
    }
    const double echo_p50 = floor.median();
    const double p50 = timing.median();
    std::printf("%-34s p50 %7.1f us   p99 %7.1f us   max %8.1f us   echo p50 %6.1f us   vs_echo %5.2f", name, p50,
                timing.at(0.99), timing.micros.back(), echo_p50, p50 / echo_p50);
    if (work) {
        const double work_p50 = work_floor.median();
        std::printf("   work floor p50 %6.1f us (%4.2f x echo)   vs_floor %5.2f", work_p50, work_p50 / echo_p50,
                    p50 / work_p50);
    }
    std::printf("   (%d round trips, %zu-byte reply)\n", count, reply_bytes);
}

// The statements of one call of a question tool, run in this process against the bench
// store after a first call has left it as every later call finds it.
QuestionFloor capture_question_floor(const std::string& params, const std::string& code, bool derives_code) {
    const auto parsed = nlohmann::json::parse(params);
    if (!tovik::agents::run_mcp_tool_call(parsed))
        std::abort();
    QuestionFloor floor{code, derives_code, {}};
    floor.statements = tovik::bench::capture_program_statements([&] {
        auto reply = tovik::agents::run_mcp_tool_call(parsed);
        if (!reply || reply->find("isError\":true") != std::string::npos)
            std::abort();
    });
    return floor;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    // Another build of the program may be named, to time it against this one's in turn.
    const char* program = argc > 2 ? argv[2] : TOVIK_PROGRAM;
    char pattern[] = "/tmp/tovik-mcp-bench-XXXXXX";
    std::filesystem::path home = mkdtemp(pattern);
    const std::filesystem::path data_dir = home / "data" / "app.tovik.desktop";
    const std::string code(43, 'S');
    const std::string link_code(43, 'L');
    make_store(data_dir, code, link_code);
    const std::string read_params = R"({"name":"read_shared_question","arguments":{"code":")" + code + R"("}})";
    const std::string suggest_params =
        R"({"name":"suggest_question_answer","arguments":{"code":")" + code + R"(","answer":"Lyon"}})";
    const std::string next_params = R"({"name":"next_matching_question","arguments":{"code":")" + link_code + R"("}})";
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    const std::vector<QuestionFloor> floors = {capture_question_floor(read_params, code, false),
                                               capture_question_floor(suggest_params, code, false),
                                               capture_question_floor(next_params, link_code, true)};
    auto call = [](int id, const std::string& params) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":)" + params + "}";
    };
    {
        Server server(home, program);
        Server echo(home, program, Server::Program::echo);
        Server work(home, [&] { serve_question_floors(data_dir, floors); });
        server.round_trip(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                          R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
        server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::printf("memory, idle after initialize: %s\n", memory_figures(server.pid()).c_str());

        time_request(server, echo, "ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"("result":{})", count);
        time_request(server, echo, "tools/list", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", "next_matching", count);
        time_request(server, echo, "tools/call draft_list_workflow",
                     R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"draft_list_workflow",)"
                     R"("arguments":{"name":"L","purpose":"P","items":[{"a":1},{"a":2}],)"
                     R"("operations":[{"kind":"sort","field":"a","direction":"descending"}]}}})",
                     "structuredContent", count);
        time_request(server, echo, "tools/call read_shared_question", call(4, read_params), "suggestionReceived", count,
                     WorkFloor{work, 0});
        time_request(server, echo, "tools/call suggest_question_answer", call(5, suggest_params),
                     "awaiting_user_review", count, WorkFloor{work, 1});
        time_request(server, echo, "tools/call next_matching_question", call(6, next_params), R"("status":"question")",
                     count, WorkFloor{work, 2});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::printf("memory, idle after the requests: %s\n", memory_figures(server.pid()).c_str());
    }
    std::filesystem::remove_all(home);
}
