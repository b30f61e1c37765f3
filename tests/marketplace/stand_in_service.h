#pragma once
// A stand-in for the hosted marketplace and its identity service on the loopback
// interface, for the client's tests. Each route answers with the replies a test scripted
// (the last one repeats), every request is recorded, and a write that carries an
// Idempotency-Key it has seen before is answered as the first time and not applied again,
// as the real service promises. It speaks plain HTTP, or TLS with a certificate it is given.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/loopback_listener.h"
#include "records/marketplace/client_records.h"

namespace tovik::testing {

class StandInService {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Never answer: hold the connection until the client gives up or the service stops.
        // With `missing_bytes`, the head and `body` are sent first and the rest never comes.
        bool stall = false;
        // Declare this many bytes more than `body` as the Content-Length, send `body` and
        // close: an answer cut short.
        std::size_t missing_bytes = 0;
    };
    // The certificate and private key (PEM) the service presents over TLS.
    struct TlsIdentity {
        std::string certificate_pem;
        std::string key_pem;
    };
    using Request = HttpRequest;
    // Runs on the service's thread after a request was recorded (and a write applied) and
    // before it is answered.
    using Hook = std::function<void(const Request&)>;

    StandInService();
    explicit StandInService(const TlsIdentity& tls);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    // "http://127.0.0.1:<port>", or "https://" over TLS.
    std::string origin() const;
    // A connection whose API, issuer and endpoints are all on this origin
    // ("/oauth/authorize", "/oauth/token"), with one scope and no audience.
    records::ConnectionConfig connection_config() const;

    // The replies to `method` `target` (exact, query included), in turn; the last repeats.
    // Routes nobody scripted answer 404.
    void on(const std::string& method, const std::string& target, std::vector<Reply> replies);
    void before_answer(Hook hook);

    std::vector<Request> requests() const;
    // How often a write under `key` was applied (repeats of the key are not counted).
    int applied(const std::string& key) const;

private:
    struct Tls;

    void start();
    void accept_loop();
    void serve(int socket);
    void hold(int socket);
    Reply answer_for(const Request& request);

    std::unique_ptr<Tls> m_tls;  // absent: plain HTTP

    LoopbackListener m_listener;
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    bool m_stop = false;                                            // guarded by m_mutex
    std::map<std::string, std::deque<Reply>> m_routes;              // guarded by m_mutex
    std::map<std::string, Reply> m_answered_keys;                   // guarded by m_mutex
    std::map<std::string, int> m_applied;                           // guarded by m_mutex
    std::vector<Request> m_requests;                                // guarded by m_mutex
    Hook m_hook;                                                    // guarded by m_mutex
};

// A JSON reply with status 200.
StandInService::Reply json_reply(std::string body, int status = 200);

// Runs `send` in a forked child, which `service` kills with SIGKILL while it answers the
// child's first POST: after the write was recorded and applied, before the child could
// read the answer and save it. Answers whether the child died by that kill; the service
// answers normally again afterwards.
bool killed_between_sending_and_recording(StandInService& service, const std::function<void()>& send);

// The Idempotency-Key of every POST the service received, in order.
std::vector<std::string> write_keys(const StandInService& service);

}  // namespace tovik::testing
