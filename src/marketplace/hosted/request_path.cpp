/*
 * Runs a signed-in call from stored session to answer. send_marketplace_request takes the request
 * lock, copies the session and its generation under the state lock, and lets that lock go before
 * it touches the network. From then on the generation number stands for the session: it is
 * compared again before each send, after the answer and inside commit_session, so work begun for
 * an abandoned session is dropped. The request lock is taken before the state lock, and code that
 * needs both has to keep that order.
 */
#include "marketplace/hosted/request_path.h"

#include <chrono>

#include "marketplace/hosted/client_checks.h"
#include "records/engine/json_forms.h"

namespace tovik::marketplace::hosted {

namespace {


// Trades the refresh token for new tokens, asks the service whose they are, and only then commits.
// Without a refresh token it fails with the expired kind, since nothing but a new sign-in can
// help.
Result<records::Session> renew(MarketplaceClient& client, uint64_t generation, const records::Session& current) {
    if (!current.refresh_token)
        return fail(ErrorKind::expired, std::string(k_session_expired));
    records::TokenResponse tokens = TRY(client.transport().identity_request({
        {"grant_type", "refresh_token"},
        {"refresh_token", *current.refresh_token},
        {"client_id", client.config().client_id},
    }));
    // Read before the account is fetched, so the time that call takes isn't added to the token's
    // lifetime.
    const uint64_t now = unix_now_seconds();
    records::Account account = TRY(fetch_account(client, tokens.access_token));
    if (account.id != current.account.id)
        return fail("The renewed session belongs to another account. Sign out and reconnect.");
    // A token answer may leave out a new refresh token; the current one is then carried over, or
    // the next renewal would have nothing to send.
    records::Session renewed{tokens.access_token, tokens.refresh_token ? tokens.refresh_token : current.refresh_token,
                             now + tokens.expires_in, std::move(account)};
    TRY(commit_session(client, generation, renewed));
    return renewed;
}

TransportResult<nlohmann::json> send_once(MarketplaceClient& client, const std::string& path,
                                          const MarketplaceRequest& request, const std::string& access_token) {
    if (request.kind == RequestKind::get)
        return client.transport().get_json(path, access_token);
    return client.transport().send_json(request.kind == RequestKind::post ? SendKind::post : SendKind::patch, path,
                                        access_token, request.body, request.idempotency_key);
}

}  // namespace

uint64_t unix_now_seconds() {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge time
    // that makes every session look expired.
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

Result<uint64_t> capture_generation(MarketplaceClient& client) {
    auto locked = TRY(client.lock_state());
    return locked.state.generation;
}

// The lock is released on return, so the answer can be out of date at once. Code that writes the
// session must compare again under the lock, as commit_session does.
bool is_current_attempt(MarketplaceClient& client, uint64_t generation) {
    auto locked = client.lock_state();
    return locked && locked->state.generation == generation;
}

Result<> ensure_session_loaded(MarketplaceClient& client, MarketplaceConnectionState& state) {
    // Tested before `loaded`, because a failed save can leave an older session loaded that must no
    // longer be used.
    if (state.unverifiable)
        return fail(
            "Tovik could not verify the saved session in the system credential store. Sign out to clear it, then "
            "reconnect.");
    if (state.loaded)
        return {};
    std::optional<records::Session> found = TRY(client.sessions().load_session());
    if (found) {
        TRY(check_account(found->account));
        if (!is_printable_token(found->access_token, k_longest_token) ||
            (found->refresh_token && !is_printable_token(*found->refresh_token, k_longest_token)))
            return fail("The saved session is invalid. Sign out and reconnect.");
    }
    // Reached with an empty `found` too: having no saved session is a successful load and isn't
    // read again. Any failure above leaves `loaded` false, so the next call retries.
    state.session = std::move(found);
    state.loaded = true;
    return {};
}

Result<> commit_session(MarketplaceClient& client, uint64_t generation, const records::Session& session) {
    auto locked = TRY(client.lock_state());
    MarketplaceConnectionState& state = locked.state;
    // Compared under the same lock hold as the save, so the generation can't move between the
    // check and the write.
    if (state.generation != generation)
        return fail(std::string(k_sign_in_cancelled));
    if (auto saved = client.sessions().save_session(session); !saved) {
        state.unverifiable = true;
        return saved;
    }
    state.session = session;
    state.loaded = true;
    state.message.reset();
    return {};
}

Result<records::Account> read_account_answer(const nlohmann::json& value) {
    if (!value.is_object() && !value.is_array())
        return fail("The marketplace returned an invalid account.");
    auto account = records::read_from_value<records::Account>(value);
    if (!account)
        return fail("The marketplace returned an invalid account.");
    TRY(check_account(*account));
    return std::move(*account);
}

Result<records::Account> fetch_account(MarketplaceClient& client, const std::string& access_token) {
    auto answer = client.transport().get_json("/v1/me", access_token);
    if (!answer)
        return fail(answer.error().message);
    return read_account_answer(*answer);
}

Result<nlohmann::json> send_marketplace_request(MarketplaceClient& client, const std::string& path,
                                                const MarketplaceRequest& request,
                                                const std::optional<std::string>& expected_account_id) {
    auto request_guard = TRY(client.lock_requests());
    uint64_t generation = 0;
    records::Session session;
    {
        auto locked = TRY(client.lock_state());
        TRY(ensure_session_loaded(client, locked.state));
        if (!locked.state.session)
            return fail("Sign in to the marketplace to continue.");
        generation = locked.state.generation;
        session = *locked.state.session;
    }
    if (expected_account_id && *expected_account_id != session.account.id)
        return fail("Your marketplace account changed. Review this release again before continuing.");
    // Renewal starts 30 seconds early: with expires_at 1000, a call at 969 uses the token as it is
    // and a call at 970 renews first.
    bool renewal_due = unix_now_seconds() + 30 >= session.expires_at;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!is_current_attempt(client, generation))
            return fail(std::string(k_sign_in_cancelled));
        // Remembers this pass's renewal after the flag is cleared. A token refused straight after
        // renewal ends the call, while an older one earns a single second pass that renews and
        // sends the same request again.
        const bool renewed_now = renewal_due;
        if (renewal_due) {
            session = TRY(renew(client, generation, session));
            renewal_due = false;
        }
        auto answer = send_once(client, path, request, session.access_token);
        if (!answer) {
            if (answer.error().unauthorized && attempt == 0 && !renewed_now) {
                renewal_due = true;
                continue;
            }
            return fail(answer.error().message);
        }
        if (!is_current_attempt(client, generation))
            return fail(std::string(k_sign_in_cancelled));
        return std::move(*answer);
    }
    return fail(ErrorKind::expired, std::string(k_session_expired));
}

}  // namespace tovik::marketplace::hosted
