// page-test-host [--window LABEL] [--url URL] [--provider-origin ORIGIN] [--publishing-destination ID]...
//                [--data-home FOLDER] [--trust-document FILE]
//
// The loopback server behind the page tests. It serves the pages embedded in the program
// exactly as the desktop shell does (the same decoded bytes, content type and
// content-security policy, through serve_asset), and forwards every command that a page
// posts to /__tovik/invoke to the real origin gate and dispatcher, as the web view
// `workspace-shell` showing "tovik://localhost/index.html" would send it (or as the
// window and page named by --window and --url, or by the request's headers
// X-Tovik-Window and X-Tovik-Url when it carries them). Commands reach the gate and the
// dispatcher on the connection's thread, which waits for the answer: a read runs there
// when the order of calls allows, and every other command where it runs in the desktop
// program (those that touch windows on the host's one main thread); the store lives in a fresh temporary data
// directory that is removed when the host ends, or, with --data-home, in the application
// data directory under FOLDER (as XDG_DATA_HOME), which is kept: the benchmarks time the
// command path on large stores made once.
//
// The POST body is {"cmd": NAME, "args": VALUE}; the answer is the JSON text {"ok": VALUE}
// or {"error": VALUE}, the reply that the shell's message handler gives a page.
//
// The events that the program emits to its pages (a change another process made to the
// store, a run's new state) reach a page as the window's dispatch would bring them: the page
// asks GET /__tovik/events?window=LABEL&after=N now and then, and the answer is
// {"next": M, "events": [{"name": NAME, "payload": VALUE}...]}, the events from the N-th on
// that went to the window LABEL while it showed a page of the program. Without `after` it
// answers only `next`, the mark that the page's later questions count from.
//
// It listens on 127.0.0.1 only, on a port the system picks, and prints one JSON line once its
// setup is done and its main loop runs:
// {"assets": [every served path], "dataDir": "<the application data directory>",
// "port": N}; tests find a module's hashed name among the assets. It ends on SIGINT or
// SIGTERM, or when its standard input reaches its end (so it never outlives the test
// that started it).
//
// For a test's store of many tasks, POST /__tovik/fixture/save_workers with the body
// {"calls": [ARGS...]} runs `save_worker` with each ARGS, by the command's own code, in one
// transaction: the answer is {"ok": [the saved ids in order]}, or {"error": the first
// failure's sentence} with none of them saved.
//
// Secrets go to an in-memory credential store, never to the keyring of the person running
// the tests; --provider-origin points newly saved AI connections at a stand-in provider;
// each --publishing-destination makes that destination available, as a build with a
// publisher would, so that a page test can schedule a post (the program never does);
// --trust-document makes the marketplace trust document in FILE (one that lists a key the
// test made) the one signed downloads are verified against, in place of the build's own,
// which trusts no key, so that a page test can import a release it signed itself.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/process_start.h"
#include "app/program_services.h"
#include "app/embedded_assets.h"
#include "ai/provider_addresses.h"
#include "app/setup.h"
#include "app/store_change_watch.h"
#include "creative/import/media_import.h"
#include "creative/records/media_files.h"
#include "ipc/command_args.h"
#include "json/parse.h"
#include "json/writer.h"
#include "marketing/fetch/public_web_source.h"
#include "marketing/publication/destinations.h"
#include "marketplace/trust_configuration.h"
#include "platform/credentials/memory_credential_store.h"
#include "platform/credentials/system_credential_store.h"
#include "platform/folders.h"
#include "platform/memory_reuse.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "support/result.h"
#include "platform/shell/invoke_call.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/enclosing_transaction.h"
#include "support/out_of_memory.h"
#include "workers/commands.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
namespace shell = tovik::platform::shell;
using tcp = asio::ip::tcp;

constexpr std::string_view invoke_path = "/__tovik/invoke";
constexpr std::string_view events_path = "/__tovik/events";
constexpr std::string_view save_workers_path = "/__tovik/fixture/save_workers";

struct Caller {
    std::string window = "workspace-shell";
    std::string url = "tovik://localhost/index.html";
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response plain_response(const Request& request, http::status status, std::string text) {
    Response response(status, request.version());
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.body() = std::move(text);
    return response;
}

Response serve_page_file(const Request& request) {
    auto served = tovik::app::serve_asset(std::string_view(request.target()));
    if (!served)
        return plain_response(request, http::status::internal_server_error, served.error());
    Response response(http::status::ok, request.version());
    response.set(http::field::content_type, served->content_type);
    // A page is served anew each time (its nonces change); every other file is built into
    // this host and cannot change while it runs, so the browser keeps it (and the compiled
    // code of its scripts) for the next page a test opens instead of fetching and compiling
    // every module again.
    response.set(http::field::cache_control,
                 served->path.ends_with(".html") ? "no-store" : "max-age=31536000, immutable");
    if (served->content_security_policy)
        response.set("Content-Security-Policy", *served->content_security_policy);
    response.body() = std::move(served->body);
    return response;
}

// A command's reply: the envelope the desktop shell hands its pages, {"ok": ANSWER} or
// {"error": ANSWER}, kept as its three parts so that an answer of many megabytes is written
// to the connection as the command gave it, never copied into a reply of its own.
struct CommandReply {
    std::string_view opening;
    shell::AnswerBody body;
    std::string value_text;  // a JSON value's text; a written answer is not written again
    static constexpr std::string_view closing = "}";

    std::string_view answer() const { return body.is_text() ? body.text() : value_text; }
};

// What the host answers a request: a plain response, or a command's reply.
using Reply = std::variant<Response, CommandReply>;

// Hands the call to the dispatcher and waits for its answer, which a command gives from
// the thread its execution says.
Reply forward_call(const Request& request, shell::headless::HeadlessShell& headless, const Caller& caller) {
    auto parsed = tovik::json::parse(request.body());
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string())
        return plain_response(request, http::status::bad_request,
                              "The body must be a JSON object with the command name in \"cmd\".");
    std::string command = (*parsed)["cmd"].get<std::string>();
    shell::InvokeBody body;
    if (auto args = parsed->find("args"); args != parsed->end())
        body = shell::InvokeBody::from_json(*args);

    // A page of another window than the host's own names itself in two headers.
    Caller from = caller;
    if (auto window = request.find("X-Tovik-Window"); window != request.end())
        from.window = std::string(window->value());
    if (auto url = request.find("X-Tovik-Url"); url != request.end())
        from.url = std::string(url->value());

    // The call arrives on this connection's thread, which waits for its answer: the
    // dispatcher answers a read here when the order of calls lets it start, and hands
    // every other call where the window's would go (the main thread, the pool).
    shell::headless::PendingAnswer pending = headless.invoke(from.window, from.url, std::move(command),
                                                             std::move(body), shell::CallArrival::waiting_thread);
    // A call met by memory that stayed short may owe its answer until memory returns, which
    // the wait hands over as it looks now and then; one dropped without even that, its work
    // never started, is answered the memory sentence here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    while (!pending.wait_for(std::chrono::milliseconds(100)) && !pending.dropped() &&
           std::chrono::steady_clock::now() < deadline)
        shell::answer_owed_calls();
    // The sentence is made once memory has returned: it may still be short as the call drops.
    while (!pending.answered() && pending.dropped() && std::chrono::steady_clock::now() < deadline) {
        try {
            return CommandReply{R"({"error":)", shell::AnswerBody(nlohmann::json(tovik::k_out_of_memory_text)),
                                tovik::json::to_text(nlohmann::json(tovik::k_out_of_memory_text))};
        } catch (const std::bad_alloc&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!pending.answered())
        return plain_response(request, http::status::gateway_timeout, "The command did not answer.");

    // A written answer goes out as it stands. A value's text is made once memory has
    // returned, as the window's reply is handed over then: the call has answered (its work
    // done, or saved), and the host's own sentence for want of memory would say that nothing
    // was done.
    CommandReply reply{pending.kind() == shell::AnswerKind::Success ? R"({"ok":)" : R"({"error":)",
                       pending.take_body(), {}};
    while (!reply.body.is_text()) {
        try {
            reply.value_text = tovik::json::to_text(reply.body.json());
            break;
        } catch (const std::bad_alloc&) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return reply;
}

// The value of `name` in the query of `target`, when it is there (the host's own pages
// never put characters that need decoding in it).
std::optional<std::string_view> query_value(std::string_view target, std::string_view name) {
    auto start = target.find('?');
    if (start == std::string_view::npos)
        return std::nullopt;
    std::string_view query = target.substr(start + 1, target.find('#') - start - 1);
    while (!query.empty()) {
        std::string_view pair = query.substr(0, query.find('&'));
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
    }
    return std::nullopt;
}

// The events sent to one window's page from the `after`-th on (see the header comment).
Response forward_events(const Request& request, const shell::headless::HeadlessShell& headless,
                        const Caller& caller) {
    std::string_view target(request.target());
    std::string window(query_value(target, "window").value_or(caller.window));
    std::vector<shell::headless::EventRecord> events = headless.events();
    nlohmann::json answer = {{"next", events.size()}, {"events", nlohmann::json::array()}};
    if (auto after = query_value(target, "after")) {
        std::size_t first = 0;
        auto [end, failure] = std::from_chars(after->data(), after->data() + after->size(), first);
        if (failure != std::errc() || end != after->data() + after->size())
            return plain_response(request, http::status::bad_request, "The mark after= must be a whole number.");
        for (std::size_t i = first; i < events.size(); ++i) {
            const auto& reached = events[i].delivered_to;
            if (std::find(reached.begin(), reached.end(), window) == reached.end())
                continue;
            auto payload = tovik::json::parse(events[i].payload);
            answer["events"].push_back({{"name", events[i].name}, {"payload", payload ? *payload : nullptr}});
        }
    }
    Response response(http::status::ok, request.version());
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.body() = answer.dump();
    return response;
}

// The saves of many `save_worker` calls, each with the command's own code, in one immediate
// transaction: a test whose store needs thousands of tasks it is not about makes them with
// one commit rather than one for each task, each of which waits for the disk (see the
// header comment).
tovik::Result<nlohmann::json> save_workers_in_one_transaction(const nlohmann::json& calls) {
    tovik::store::Database connection = TRY(tovik::store::open_database());
    auto whole = TRY(tovik::store::EnclosingTransaction::begin(connection));
    nlohmann::json ids = nlohmann::json::array();
    for (const nlohmann::json& call : calls) {
        const shell::InvokeBody body = shell::InvokeBody::from_json(call);
        const tovik::records::WorkerDetail saved =
            TRY(tovik::workers::save_worker_with_args(connection, tovik::ipc::CommandArgs("save_worker", body)));
        ids.push_back(saved.worker.id);
    }
    TRY(whole.commit());
    return ids;
}

Reply save_workers(const Request& request) {
    auto parsed = tovik::json::parse(request.body());
    if (!parsed || !parsed->is_object() || !parsed->contains("calls") || !(*parsed)["calls"].is_array())
        return plain_response(request, http::status::bad_request,
                              "The body must be a JSON object with the list of the calls' arguments in \"calls\".");
    auto saved = save_workers_in_one_transaction((*parsed)["calls"]);
    nlohmann::json value = saved ? *saved : nlohmann::json(saved.error());
    return CommandReply{saved ? R"({"ok":)" : R"({"error":)", shell::AnswerBody(value), tovik::json::to_text(value)};
}

Reply answer(const Request& request, shell::headless::HeadlessShell& headless, const Caller& caller) {
    std::string_view target(request.target());
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path == events_path) {
        if (request.method() != http::verb::get)
            return plain_response(request, http::status::method_not_allowed, "Use GET.");
        return forward_events(request, headless, caller);
    }
    if (path == save_workers_path) {
        if (request.method() != http::verb::post)
            return plain_response(request, http::status::method_not_allowed, "Use POST.");
        return save_workers(request);
    }
    if (path == invoke_path) {
        if (request.method() != http::verb::post)
            return plain_response(request, http::status::method_not_allowed, "Use POST.");
        return forward_call(request, headless, caller);
    }
    if (request.method() != http::verb::get)
        return plain_response(request, http::status::method_not_allowed, "Use GET.");
    return serve_page_file(request);
}

// Writes a command's reply: its head, then its three parts in one gathered write.
void write_command_reply(tcp::socket& socket, const Request& request, const CommandReply& reply,
                         beast::error_code& error) {
    http::response<http::empty_body> head(http::status::ok, request.version());
    head.set(http::field::content_type, "application/json");
    head.set(http::field::cache_control, "no-store");
    const std::string_view answer = reply.answer();
    head.content_length(reply.opening.size() + answer.size() + reply.closing.size());
    head.keep_alive(request.keep_alive());
    http::response_serializer<http::empty_body> serializer(head);
    http::write_header(socket, serializer, error);
    if (error)
        return;
    const std::array<asio::const_buffer, 3> parts{asio::buffer(reply.opening), asio::buffer(answer),
                                                  asio::buffer(reply.closing)};
    asio::write(socket, parts, error);
}

// What a call carries beside its largest argument: the command's name and its other
// arguments (titles, file names, types).
constexpr std::uint64_t k_call_envelope_bytes = 1024 * 1024;

// The memory sentence as a whole HTTP answer, made as the host starts: a connection that
// memory ran out on anywhere in its serving, even before it could be set up, is answered it
// without anything more to allocate.
const std::string& want_of_memory_answer() {
    static const std::string answer = [] {
        const std::string body = tovik::json::to_text(nlohmann::json{{"error", tovik::k_out_of_memory_text}});
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }();
    return answer;
}

// Answers the request under way on the connection `fd` with the memory sentence; the
// connection ends with it.
void answer_want_of_memory(int fd) {
    const std::string& answer = want_of_memory_answer();
    for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t wrote = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        sent += static_cast<std::size_t>(wrote);
    }
}

// One connection, on its own thread: the browser keeps connections open and opens
// several at once, so no connection may wait for another. The thread owns `fd`.
void serve_connection(int fd, asio::io_context& io, shell::headless::HeadlessShell& headless,
                      const Caller& caller) {
    // A command's reply is written as its head and then its answer: each goes out at once,
    // instead of the answer waiting for the peer to acknowledge the head.
    const int no_delay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    tcp::socket socket(io);
    beast::error_code error;
    try {
        socket.assign(tcp::v4(), fd);
    } catch (const std::bad_alloc&) {
        answer_want_of_memory(fd);
        ::close(fd);
        return;
    }
    try {
        beast::flat_buffer buffer;
        for (;;) {
            // A body as long as the longest argument a command takes, with room for the rest
            // of its call, as the window's message handler takes it (Beast alone stops at 1 MiB).
            http::request_parser<http::string_body> parser;
            parser.body_limit(tovik::creative::k_media_base64_limit + k_call_envelope_bytes);
            http::read(socket, buffer, parser, error);
            if (error)
                break;
            Request request = parser.release();
            Reply reply = answer(request, headless, caller);
            bool keep_alive = request.keep_alive();
            if (auto* response = std::get_if<Response>(&reply)) {
                response->keep_alive(keep_alive);
                response->prepare_payload();
                http::write(socket, *response, error);
            } else {
                write_command_reply(socket, request, std::get<CommandReply>(reply), error);
            }
            if (error || !keep_alive)
                break;
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out on the connection's own thread (reading the request, writing its
        // reply): the request is answered the memory sentence and the connection ends, as a
        // thread's entry lets nothing leave it.
        answer_want_of_memory(socket.native_handle());
    }
    socket.shutdown(tcp::socket::shutdown_send, error);
}

// Takes each connection on `listener` and serves it on a thread of its own. Nothing here
// allocates but the thread: memory that runs out ends neither the host nor its serving, the
// connection whose thread could not be made is answered the memory sentence, and the next
// one is taken as ever.
void accept_connections(int listener, asio::io_context& io, shell::headless::HeadlessShell& headless,
                        const Caller& caller) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // The system's own shortage of memory or descriptors passes as a process's does.
            if (errno == ENOMEM || errno == ENOBUFS || errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            return;
        }
        try {
            std::thread(serve_connection, fd, std::ref(io), std::ref(headless), std::cref(caller)).detach();
        } catch (const std::exception&) {
            answer_want_of_memory(fd);
            ::close(fd);
        }
    }
}

// A fresh folder that stands in for the user's XDG data and state roots.
std::optional<fs::path> make_temporary_root() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        return std::nullopt;
    std::string pattern = (base / "tovik-page-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return fs::path(pattern);
}

// Stands in for the network a marketing source is read from: the names a page test lists
// reach its own loopback server, as public websites would, and no other name resolves, so
// that no page test reads from the real network whatever the machine it runs on.
void serve_public_websites_from_loopback(std::vector<std::string> names) {
    namespace fetch = tovik::marketing::fetch;
    fetch::install_fetch_network_for_tests(fetch::FetchNetwork{
        [names](std::string_view host, std::uint16_t) -> tovik::Result<std::vector<std::string>> {
            if (std::find(names.begin(), names.end(), host) == names.end())
                return tovik::fail("This name is not one of the page test's websites.");
            return std::vector<std::string>{"127.0.0.1"};
        },
        [](std::string_view address) { return address == "127.0.0.1" || fetch::is_public_ip_address(address); },
    });
}

int usage() {
    std::fputs("usage: page-test-host [--window LABEL] [--url URL] [--provider-origin ORIGIN] "
               "[--publishing-destination ID]... [--data-home FOLDER] [--trust-document FILE] "
               "[--public-websites NAME,...]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does first thing, so that the host's answers cost what the program's do,
    // and a call met by a shortage answers as the window's does: the answers of memory that
    // ran out (that nothing was done, or that the work was saved) are made before any call.
    tovik::platform::keep_freed_memory_for_reuse();
    if (!tovik::app::prepare_process_start(tovik::app::CryptoSetUp::at_start)) {
        std::fprintf(stderr, "%s\n", tovik::k_out_of_memory_text);
        std::fflush(stderr);
        std::_Exit(1);
    }
    Caller caller;
    std::vector<std::string> destinations;
    std::optional<std::vector<std::string>> websites;
    std::optional<std::string> data_home;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--window" && i + 1 < argc)
            caller.window = argv[++i];
        else if (arg == "--url" && i + 1 < argc)
            caller.url = argv[++i];
        else if (arg == "--provider-origin" && i + 1 < argc)
            tovik::ai::install_provider_origin_for_tests(std::string(argv[++i]));
        else if (arg == "--publishing-destination" && i + 1 < argc)
            destinations.emplace_back(argv[++i]);
        else if (arg == "--data-home" && i + 1 < argc)
            data_home = argv[++i];
        else if (arg == "--public-websites" && i + 1 < argc) {
            std::vector<std::string> names;
            for (auto name : std::views::split(std::string_view(argv[++i]), ','))
                if (!name.empty())
                    names.emplace_back(std::string_view(name));
            websites = std::move(names);
        }
        else if (arg == "--trust-document" && i + 1 < argc) {
            auto document = tovik::creative::read_whole_file(argv[++i]);
            if (!document) {
                std::fprintf(stderr, "The trust document could not be read: %s\n", document.error().c_str());
                return 2;
            }
            tovik::marketplace::install_trust_document_for_tests(std::move(*document));
        }
        else
            return usage();
    }
    tovik::marketing::make_destinations_available_for_tests(std::move(destinations));
    if (websites)
        serve_public_websites_from_loopback(std::move(*websites));

    static tovik::platform::credentials::MemoryCredentialStore secrets;
    tovik::platform::credentials::install_credential_store_for_tests(&secrets);

    auto root = make_temporary_root();
    if (!root) {
        std::fputs("Could not create a temporary data directory.\n", stderr);
        return 1;
    }
    // The store finds its folders through the XDG variables, as in the desktop program.
    setenv("XDG_DATA_HOME", data_home ? data_home->c_str() : (*root / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (*root / "state").c_str(), 1);
    auto remove_root = [&root] {
        std::error_code ignored;
        fs::remove_all(*root, ignored);
    };

    auto data_dir = tovik::platform::app_data_dir();
    if (!data_dir) {
        std::fprintf(stderr, "%s\n", data_dir.error().c_str());
        remove_root();
        return 1;
    }
    if (auto prepared = tovik::app::initialize_database(); !prepared) {
        std::fprintf(stderr, "%s\n", prepared.error().c_str());
        remove_root();
        return 1;
    }

    auto backend = std::make_unique<shell::headless::HeadlessShell>();
    shell::headless::HeadlessShell& headless = *backend;
    // Links and the clipboard stay in memory: a test must not open the desktop's browser.
    tovik::app::ApplicationParts parts{std::move(backend),
                                       std::make_unique<shell::headless::RecordingLinkOpener>(),
                                       std::make_unique<shell::headless::MemoryClipboard>()};
    // As in the program: the services exist before the first command, which builds the
    // command table with them.
    // The store watch starts as the program's setup starts it, so that a change another
    // process makes reaches the pages as "store-changed".
    auto application = tovik::app::build_application(std::move(parts), tovik::app::start_program_services(),
                                                     [](const shell::AppHandle& app) -> tovik::Result<> {
                                                         tovik::app::follow_store_changes(app);
                                                         return {};
                                                     });
    if (!application) {
        std::fprintf(stderr, "%s\n", application.error().c_str());
        remove_root();
        return 1;
    }

    // The desktop program always shows its workspace window; the browser's panes are laid
    // over it.
    if (auto opened = headless.create_window(
            {.label = "workspace-shell", .url = "tovik://localhost/index.html", .size = {1440, 940}});
        !opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        remove_root();
        return 1;
    }

    asio::io_context io;
    tcp::acceptor acceptor(io);
    beast::error_code error;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        std::fprintf(stderr, "Could not listen on 127.0.0.1: %s\n", error.message().c_str());
        remove_root();
        return 1;
    }
    (void)want_of_memory_answer();

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&headless](beast::error_code, int) { headless.exit(0); });

    // The line is printed by the main loop's first task, after the setup: a test sends its
    // first request once it has read it, and by then nothing of the host's start is left to
    // be made, so a shortage the test then brings on meets only the requests' work.
    nlohmann::json ready = {{"port", acceptor.local_endpoint().port()},
                            {"dataDir", data_dir->string()},
                            {"assets", tovik::app::asset_paths()}};
    headless.post_to_main([line = ready.dump()] {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });

    std::thread network([&io] { io.run(); });
    network.detach();
    std::thread accepting(accept_connections, acceptor.native_handle(), std::ref(io), std::ref(headless),
                          std::cref(caller));
    accepting.detach();
    std::thread stdin_watch([&headless] {
        char buffer[256];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        headless.exit(0);
    });
    stdin_watch.detach();

    int code = application->run();
    remove_root();
    // Connection threads may still be blocked in the network; end without unwinding them.
    std::fflush(nullptr);
    std::_Exit(code);
}
