/*
 * Builds the process-wide marketplace client, hands it out, and implements the lock around its
 * connection state. The first request for the slot builds it from the compiled-in document and
 * keeps the outcome, whether client, failure or nothing configured; marketplace_client turns the
 * last two into errors. A slot installed by a test takes precedence while it is set.
 */
#include "marketplace/hosted/marketplace_client.h"

#include <exception>

#include "marketplace/hosted/connection_document.h"

namespace tovik::marketplace::hosted {

// The count of exceptions in flight is taken at entry so that a guard created during unwinding
// does not mistake an older exception for its own.
BreakableMutex::Guard::Guard(BreakableMutex& owner)
    : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions_at_entry(std::uncaught_exceptions()) {}

// Clearing the source's owner leaves one guard responsible for marking the lock, since the
// moved-from guard is still destroyed.
BreakableMutex::Guard::Guard(Guard&& other) noexcept
    : m_owner(other.m_owner), m_lock(std::move(other.m_lock)), m_exceptions_at_entry(other.m_exceptions_at_entry) {
    other.m_owner = nullptr;
}

// This body runs before m_lock is destroyed, so m_broken is written while the mutex is still held.
BreakableMutex::Guard::~Guard() {
    // Leaving through an exception means the holder stopped half-way through its change.
    if (m_owner && m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions_at_entry)
        m_owner->m_broken = true;
}

Result<BreakableMutex::Guard> BreakableMutex::lock() {
    Guard guard(*this);
    // Tested only after the mutex is held, since it guards the flag. On failure the local guard
    // releases the mutex, so later callers get the error instead of waiting forever.
    if (m_broken)
        return fail(std::string(k_connection_busy));
    return guard;
}

// The identity is computed from m_config because `config` has been moved from by then; m_config
// must stay declared before m_connection_id.
MarketplaceClient::MarketplaceClient(records::ConnectionConfig config,
                                     std::shared_ptr<MarketplaceSessionStore> sessions,
                                     std::shared_ptr<MarketplaceTransport> transport)
    : m_config(std::move(config)),
      m_connection_id(connection_identity(m_config)),
      m_sessions(std::move(sessions)),
      m_transport(std::move(transport)) {}

Result<MarketplaceClient::LockedState> MarketplaceClient::lock_state() {
    auto guard = TRY(m_connection_lock.lock());
    return LockedState{std::move(guard), m_state};
}

MarketplaceClientSlot build_marketplace_client(std::string_view document) {
    auto config = read_connection_document(document);
    if (!config)
        return {nullptr, config.error()};
    if (!*config)
        return {};
    // Identity and transport are made before the configuration is moved into the client.
    std::string identity = connection_identity(**config);
    auto transport = make_http_transport(**config);
    return {std::make_shared<MarketplaceClient>(std::move(**config), make_credential_session_store(identity),
                                                std::move(transport)),
            std::nullopt};
}

namespace {

std::mutex g_test_slot_mutex;
std::optional<MarketplaceClientSlot> g_test_slot;  // guarded by g_test_slot_mutex

}  // namespace

const MarketplaceClientSlot& marketplace_client_slot() {
    {
        std::lock_guard lock(g_test_slot_mutex);
        if (g_test_slot)
            return *g_test_slot;
    }
    // Concurrent first callers wait for this one initialisation. A failed build is an ordinary
    // value here, so it is kept and not tried again.
    static const MarketplaceClientSlot slot = build_marketplace_client(k_compiled_connection_document);
    return slot;
}

Result<MarketplaceClient*> marketplace_client() {
    const MarketplaceClientSlot& slot = marketplace_client_slot();
    if (slot.failure)
        return fail(*slot.failure);
    if (!slot.client)
        return fail(std::string(k_marketplace_unavailable));
    return slot.client.get();
}

void install_marketplace_client_for_tests(std::shared_ptr<MarketplaceClient> client) {
    std::lock_guard lock(g_test_slot_mutex);
    if (client)
        g_test_slot = MarketplaceClientSlot{std::move(client), std::nullopt};
    else
        g_test_slot.reset();
}

}  // namespace tovik::marketplace::hosted
