/*
 * Signs the user in through the browser with a one-time listener on the loopback address. sign_in
 * claims the attempt under the state lock by raising the generation, then run_attempt opens the
 * listener, sends the browser to the sign-in address, waits for the callback, trades the code for
 * tokens and commits the session. No state lock is held during the waiting, so each stage compares
 * the generation again and gives up once it has moved. How the attempt ended is left in the shared
 * state, from which the returned account status is read.
 */
#include "marketplace/hosted/sign_in.h"

#include <cerrno>
#include <thread>
#include <variant>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "marketplace/hosted/account_status.h"
#include "marketplace/hosted/request_path.h"
#include "marketplace/hosted/sign_in_callback.h"
#include "platform/shell/link_opener.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/form_urlencoded.h"
#include "support/url.h"

namespace tovik::marketplace::hosted {

namespace {

using Clock = std::chrono::steady_clock;

// Checked after a piece is added and searched, so a head whose end arrives in the piece that
// crosses the limit is still read.
constexpr std::size_t k_longest_head = 16'384;

// Sole owner of a descriptor, with -1 for none. Copying is deleted because two owners would close
// the same number twice, and by then it could belong to another file.
class Socket {
public:
    explicit Socket(int descriptor = -1) : m_descriptor(descriptor) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    int get() const { return m_descriptor; }
    void reset() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        // Keeps the destructor from closing the number again.
        m_descriptor = -1;
    }

private:
    int m_descriptor;
};

const std::string& answer_accepted() {
    static const std::string value = "Sign-in response received. Return to Tovik to finish connecting your account.";
    return value;
}
const std::string& answer_refused() {
    static const std::string value = 
        "This sign-in response could not be verified. Continue in the original sign-in window or return to Tovik.";
    return value;
}

// Best effort: the outcome of the sign-in is already decided, so a browser that doesn't read its
// page costs the attempt little and changes nothing.
void answer_browser(int connection, bool accepted) {
    const std::string& body = accepted ? answer_accepted() : answer_refused();
    std::string page = std::string("HTTP/1.1 ") + (accepted ? "200 OK" : "400 Bad Request") +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                       "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\nConnection: close\r\n\r\n" +
                       body;
    std::string_view rest = page;
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    while (!rest.empty() && Clock::now() < deadline) {
        pollfd ready{connection, POLLOUT, 0};
        if (::poll(&ready, 1, 200) <= 0)
            return;
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // whole process. A send may take only part of the page, hence the loop.
        ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// The head of one request, or none when the peer gave up, sent too much or took longer
// than a second.
std::optional<std::string> read_head(int connection) {
    std::string head;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    char piece[1024];
    while (Clock::now() < deadline) {
        pollfd ready{connection, POLLIN, 0};
        // Waits in steps of 200 ms so that the one-second deadline is looked at even when the peer
        // sends nothing.
        int polled = ::poll(&ready, 1, 200);
        if (polled < 0)
            return std::nullopt;
        if (polled == 0)
            continue;
        ssize_t got = ::recv(connection, piece, sizeof piece, 0);
        if (got == 0)
            return std::nullopt;
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return std::nullopt;
        }
        head.append(piece, static_cast<std::size_t>(got));
        // Searches everything gathered so far, since the blank line can be split between two
        // pieces. Bytes after it are dropped.
        if (std::size_t end = head.find("\r\n\r\n"); end != std::string::npos)
            return head.substr(0, end + 4);
        if (head.size() >= k_longest_head)
            return std::nullopt;
    }
    return std::nullopt;
}

bool is_loopback_peer(const sockaddr_in& peer) { return (ntohl(peer.sin_addr.s_addr) >> 24) == 127; }

// What one sign-in must remember between its steps. sign_in sets the generation; run_attempt fills
// in the rest before the browser opens.
struct Attempt {
    uint64_t generation = 0;
    std::string state;
    std::string verifier;
    std::string redirect_uri;
};

// Waits for the attempt's callback; the code, or the sentence that ends the attempt.
Result<std::string> wait_for_code(MarketplaceClient& client, const Attempt& attempt, int listener,
                                  const SignInLimits& limits) {
    // Measured on the steady clock, so changing the system time neither cuts the wait short nor
    // extends it.
    const auto start = Clock::now();
    for (;;) {
        if (!is_current_attempt(client, attempt.generation))
            return fail(std::string(k_sign_in_cancelled));
        if (Clock::now() - start >= limits.wait_for_browser)
            return fail("Sign-in timed out. Return to Tovik and try again.");
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        Socket connection(::accept(listener, reinterpret_cast<sockaddr*>(&peer), &size));
        if (connection.get() < 0) {
            // The listener doesn't block, so EAGAIN merely means no browser has come yet. The
            // pause keeps the loop from spinning and sets how soon a cancellation or timeout is
            // noticed.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
                std::this_thread::sleep_for(limits.pause);
                continue;
            }
            return fail("The local sign-in callback stopped. Try again.");
        }
        // Moving on closes the connection through its Socket, here and after an unreadable head.
        // Neither ends the attempt.
        if (peer.sin_family != AF_INET || !is_loopback_peer(peer))
            continue;
        auto head = read_head(connection.get());
        if (!head)
            continue;
        CallbackOutcome outcome =
            parse_sign_in_callback(*head, attempt.state, attempt.redirect_uri, client.config().issuer);
        // The browser is answered before the outcome is acted on, as returning closes the
        // connection. A callback that isn't accepted gets the 400 page and the wait goes on, so a
        // stray request can't end the sign-in; a final refusal gets the 200 page and ends it.
        answer_browser(connection.get(), !std::holds_alternative<CallbackNotAccepted>(outcome));
        if (auto* code = std::get_if<CallbackCode>(&outcome))
            return std::move(code->code);
        if (auto* final = std::get_if<CallbackFinal>(&outcome))
            return fail(std::move(final->sentence));
    }
}

Result<> run_attempt(MarketplaceClient& client, Attempt& attempt, platform::shell::LinkOpener& browser,
                     const SignInLimits& limits) {
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, which lets the system pick a free one; getsockname below reads back which
    // it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener.get() < 0 || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 8) != 0)
        return fail("Tovik could not open its local sign-in callback.");
    socklen_t size = sizeof address;
    // Without O_NONBLOCK, accept would sleep until a connection came, and neither the time limit
    // nor a cancellation would be seen.
    const int flags = ::fcntl(listener.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return fail("Tovik could not prepare sign-in.");

    auto state_bytes = support::random_bytes(32);
    auto verifier_bytes = support::random_bytes(32);
    if (!state_bytes || !verifier_bytes)
        return fail("Secure sign-in could not be started.");
    attempt.state = support::encode_base64url(*state_bytes);
    attempt.verifier = support::encode_base64url(*verifier_bytes);
    // The hash covers the encoded text of the verifier, not its raw bytes, because that text is
    // what the token request sends for comparison. Until then only the challenge leaves the
    // process.
    const support::Sha256Digest digest = support::sha256(attempt.verifier);
    const std::string challenge =
        support::encode_base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    // Must stay the same for the address, the callback check and the token request, so it is built
    // once, after the port is known.
    attempt.redirect_uri = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/oauth/callback";
    const std::string address_text =
        TRY(sign_in_address(client.config(), attempt.redirect_uri, attempt.state, challenge));

    // Last check before something visible happens: a cancelled attempt opens no browser window.
    if (!is_current_attempt(client, attempt.generation))
        return fail(std::string(k_sign_in_cancelled));
    auto parsed = support::Url::parse(address_text);
    // Only web addresses go to the system's handler: another scheme could start a program.
    if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http") || !browser.open(address_text))
        return fail("Your browser could not open sign-in. Try again.");

    const std::string code = TRY(wait_for_code(client, attempt, listener.get(), limits));
    // One code is enough, so the port is closed before the slower network calls begin.
    listener.reset();
    if (!is_current_attempt(client, attempt.generation))
        return fail(std::string(k_sign_in_cancelled));
    records::TokenResponse tokens = TRY(client.transport().identity_request({
        {"grant_type", "authorization_code"},
        {"code", code},
        {"client_id", client.config().client_id},
        {"redirect_uri", attempt.redirect_uri},
        {"code_verifier", attempt.verifier},
    }));
    const uint64_t now = unix_now_seconds();
    records::Account account = TRY(fetch_account(client, tokens.access_token));
    records::Session session{tokens.access_token, tokens.refresh_token, now + tokens.expires_in, std::move(account)};
    // The generation is compared once more inside, under the lock, so a cancellation during the
    // two calls above still keeps this session from being saved.
    return commit_session(client, attempt.generation, session);
}

}  // namespace

Result<std::string> sign_in_address(const records::ConnectionConfig& config, const std::string& redirect_uri,
                                    const std::string& state, const std::string& challenge) {
    auto endpoint = support::Url::parse(config.authorization_endpoint);
    if (!endpoint)
        return fail("Invalid sign-in endpoint.");
    std::string scope;
    // Joins the scopes with single spaces and none in front: "a" and "b" become "a b", and an
    // empty list gives an empty scope.
    for (const std::string& one : config.scopes)
        scope.append(scope.empty() ? "" : " ").append(one);
    std::vector<support::FormPair> pairs = {{"response_type", "code"},     {"client_id", config.client_id},
                                            {"redirect_uri", redirect_uri}, {"scope", scope},
                                            {"state", state},               {"code_challenge", challenge},
                                            {"code_challenge_method", "S256"}};
    if (config.audience)
        pairs.push_back({"audience", *config.audience});
    endpoint->set_search(support::serialize_form_urlencoded(pairs));
    return endpoint->href();
}

Result<records::MarketplaceSignInState> sign_in(MarketplaceClient& client, platform::shell::LinkOpener& browser,
                                                SignInLimits limits) {
    Attempt attempt;
    {
        auto locked = TRY(client.lock_state());
        MarketplaceConnectionState& state = locked.state;
        TRY(ensure_session_loaded(client, state));
        if (state.signing_in)
            return fail("Sign-in is already open in your browser.");
        if (state.session)
            return fail("Sign out of the current account before reconnecting.");
        // Raising the number makes work begun under an earlier one stale. If it goes from 4 to 5
        // here and something later moves it to 6, this attempt fails its next check.
        attempt.generation = ++state.generation;
        state.signing_in = true;
        state.message.reset();
    }
    // Runs after the lock is released, since the attempt takes the same lock for its own checks
    // and for the commit.
    Result<> outcome = run_attempt(client, attempt, browser, limits);
    {
        auto locked = TRY(client.lock_state());
        // Only the attempt that still owns the generation may clear the flag or set the message; a
        // stale one would overwrite the state of whatever replaced it.
        if (locked.state.generation == attempt.generation) {
            locked.state.signing_in = false;
            // A failed attempt isn't returned as an error: it is stored as the message, and the
            // caller gets the account status.
            locked.state.message = outcome ? std::nullopt : std::optional<Error>(outcome.error());
        }
    }
    return account_status(client);
}

}  // namespace tovik::marketplace::hosted
