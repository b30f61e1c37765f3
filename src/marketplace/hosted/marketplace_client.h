#pragma once
// The one process-wide marketplace client: the checked connection, its session store, its
// transport, and the connection state behind two blocking locks (the request lock, then
// the connection lock, always in that order). Built once from the compiled-in document.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "marketplace/hosted/session_store.h"
#include "marketplace/hosted/transport.h"
#include "records/marketplace/client_records.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

inline constexpr std::string_view k_connection_busy = "The account connection is busy.";

// What the connection lock guards.
struct MarketplaceConnectionState {
    std::optional<records::Session> session;  // meaningful only once `loaded`
    std::optional<Error> message;             // the last failure of a sign-in or refresh
    uint64_t generation = 0;                  // raised by sign-in start, cancel and sign-out
    bool signing_in = false;
    bool loaded = false;
    bool unverifiable = false;  // a save failed: the store's content is unknown until sign-out
};

// A blocking lock that stays broken once a holder left it through an exception, so later
// callers are told the connection is busy instead of trusting half-changed state.
class BreakableMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        ~Guard();

    private:
        friend class BreakableMutex;
        explicit Guard(BreakableMutex& owner);
        BreakableMutex* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions_at_entry;
    };

    // Waits for the lock; "The account connection is busy." when it is broken.
    Result<Guard> lock();

private:
    std::mutex m_mutex;
    bool m_broken = false;  // guarded by m_mutex
};

class MarketplaceClient {
public:
    // The transport and store are shared so a test can substitute either.
    MarketplaceClient(records::ConnectionConfig config, std::shared_ptr<MarketplaceSessionStore> sessions,
                      std::shared_ptr<MarketplaceTransport> transport);

    const records::ConnectionConfig& config() const { return m_config; }
    const std::string& connection_id() const { return m_connection_id; }
    const MarketplaceTransport& transport() const { return *m_transport; }
    MarketplaceSessionStore& sessions() const { return *m_sessions; }

    // The connection state with the connection lock held for as long as the value lives.
    // Never keep it across a network call or while waiting for the request lock.
    struct LockedState {
        BreakableMutex::Guard guard;
        MarketplaceConnectionState& state;
    };
    Result<LockedState> lock_state();

    // Serialises signed-in requests; take it before the connection lock.
    Result<BreakableMutex::Guard> lock_requests() { return m_request_lock.lock(); }

private:
    records::ConnectionConfig m_config;
    std::string m_connection_id;
    std::shared_ptr<MarketplaceSessionStore> m_sessions;
    std::shared_ptr<MarketplaceTransport> m_transport;
    BreakableMutex m_request_lock;
    BreakableMutex m_connection_lock;
    MarketplaceConnectionState m_state;  // guarded by m_connection_lock
};

// The outcome of building the client: a client, not configured (both empty), or the
// build's failure sentence.
struct MarketplaceClientSlot {
    std::shared_ptr<MarketplaceClient> client;
    std::optional<std::string> failure;
};

// Builds the slot from a connection document, with the HTTP transport and the system
// credential store. The program calls it once, with the compiled-in document.
MarketplaceClientSlot build_marketplace_client(std::string_view document);

// The process-wide slot, built on first use under a one-time guard; any thread.
const MarketplaceClientSlot& marketplace_client_slot();

// The shared client; otherwise the build's sentence, or "Marketplace accounts are not
// available in this build yet." when no connection is configured. The client lives until
// the process ends. Any thread.
Result<MarketplaceClient*> marketplace_client();

// For tests only, and called by nothing in the program: every later call of
// marketplace_client_slot() answers `client` (nullptr brings back the compiled-in one).
// This is how tests point the client at a loopback stand-in without TLS.
void install_marketplace_client_for_tests(std::shared_ptr<MarketplaceClient> client);

}  // namespace tovik::marketplace::hosted
