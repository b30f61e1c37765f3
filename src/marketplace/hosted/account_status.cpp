/*
 * Reports the marketplace sign-in state and changes it by cancelling, refreshing or signing out.
 * Each action works on the shared connection state under its lock and lets state_of turn the
 * result into the answer. A generation counter ties a network answer to the state it was asked
 * under: cancelling a sign-in and signing out advance it, and a refresh drops an answer from an
 * earlier generation.
 */
#include "marketplace/hosted/account_status.h"

#include "marketplace/hosted/request_path.h"

namespace tovik::marketplace::hosted {

namespace {

// Callers must hold the state lock, since this may load the session as well as read it.
records::MarketplaceSignInState state_of(MarketplaceClient& client, MarketplaceConnectionState& state) {
    records::MarketplaceSignInState answer;
    answer.configured = true;
    if (auto loaded = ensure_session_loaded(client, state); !loaded) {
        answer.phase = "error";
        answer.message = loaded.error();
        return answer;
    }
    // The order decides the phase: a sign-in under way hides an older session, and an expiry
    // reported by the service outweighs a token that still looks current.
    if (state.signing_in)
        answer.phase = "signing_in";
    else if (!state.session)
        answer.phase = "signed_out";
    else if (state.message && state.message->is(ErrorKind::expired))
        answer.phase = "expired";
    else if (unix_now_seconds() + 30 < state.session->expires_at || state.session->refresh_token)
        answer.phase = "signed_in";
    else
        answer.phase = "expired";
    if (state.session)
        answer.account = state.session->account;
    answer.message = state.message;
    return answer;
}

}  // namespace

records::MarketplaceSignInState unavailable_sign_in_state() {
    return {false, "unavailable", std::nullopt,
            "Marketplace accounts are not available in this build yet. Your tasks and private library work on this "
            "device."};
}

Result<records::MarketplaceSignInState> account_status(MarketplaceClient& client) {
    auto locked = TRY(client.lock_state());
    return state_of(client, locked.state);
}

Result<records::MarketplaceSignInState> cancel_sign_in(MarketplaceClient& client) {
    auto locked = TRY(client.lock_state());
    // With no sign-in under way the generation stays the same, so a refresh in progress keeps its
    // answer.
    if (locked.state.signing_in) {
        ++locked.state.generation;
        locked.state.signing_in = false;
        locked.state.message.reset();
    }
    return state_of(client, locked.state);
}

Result<records::MarketplaceSignInState> refresh_account(MarketplaceClient& client) {
    // Captured before sending. The lock below is taken only after the answer arrives, so a cancel
    // or sign-out can happen in between.
    const uint64_t generation = TRY(capture_generation(client));
    auto answer = send_marketplace_request(client, "/v1/me", MarketplaceRequest{});
    auto locked = TRY(client.lock_state());
    MarketplaceConnectionState& state = locked.state;
    if (state.generation != generation)
        return state_of(client, state);
    if (!answer) {
        state.message = answer.error();
        return state_of(client, state);
    }
    records::Account account = TRY(read_account_answer(*answer));
    if (state.session) {
        if (account.id != state.session->account.id)
            return fail("The account changed unexpectedly. Sign out and reconnect.");
        state.session->account = std::move(account);
        // Memory already holds the new account when the save fails, so the state is marked to show
        // that the two may differ.
        if (auto saved = client.sessions().save_session(*state.session); !saved) {
            state.unverifiable = true;
            return fail(saved.error());
        }
    }
    state.message.reset();
    return state_of(client, state);
}

Result<records::MarketplaceSignInState> sign_out(MarketplaceClient& client) {
    auto locked = TRY(client.lock_state());
    MarketplaceConnectionState& state = locked.state;
    ++state.generation;
    state.signing_in = false;
    // If clearing fails, the session stays in memory, but the generation has already advanced and
    // pending answers are still dropped.
    TRY(client.sessions().clear_session());
    state.unverifiable = false;
    state.session.reset();
    state.loaded = true;
    state.message.reset();
    return state_of(client, state);
}

}  // namespace tovik::marketplace::hosted
