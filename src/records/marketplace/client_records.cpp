/*
 * Defines the JSON shape of the client's connection document, its saved session and its sign-in
 * answer. The document spec reaches the connection through its member type, and the session and
 * sign-in state embed Account in the same way, so a change to Account's spec also changes both of
 * them. The first three specs refuse undeclared keys; the sign-in state passes no such policy.
 */
#include "records/marketplace/client_records.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ConnectionConfig>) {
    using R = ConnectionConfig;
    // Keep these entries in the struct's order and add none lightly: a different compact text
    // gives a different SHA-256, hence another connection identity. That includes audience, which
    // is declared without omit_when_empty.
    static const RecordSpec spec = make_record_spec(
        "ConnectionConfig",
        {
            required<&R::api_base_url>("apiBaseUrl"),
            required<&R::issuer>("issuer"),
            required<&R::authorization_endpoint>("authorizationEndpoint"),
            required<&R::token_endpoint>("tokenEndpoint"),
            required<&R::client_id>("clientId"),
            required<&R::scopes>("scopes"),
            defaulted<&R::audience>("audience"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ConnectionDocument>) {
    using R = ConnectionDocument;
    // Nothing in this table compares schemaVersion with 1; a 2 fits the uint32_t just as well, so
    // the code that uses the document has to judge the number.
    static const RecordSpec spec = make_record_spec("ConnectionDocument",
                                                    {
                                                        required<&R::schema_version>("schemaVersion"),
                                                        defaulted<&R::connection>("connection"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<Session>) {
    using R = Session;
    // Sessions outlive the build that saved them, so renaming a key or adding a required one makes
    // stored sessions unreadable. The refusal covers Session's own keys; Account's spec is
    // declared without one.
    static const RecordSpec spec = make_record_spec("Session",
                                                    {
                                                        required<&R::access_token>("accessToken"),
                                                        defaulted<&R::refresh_token>("refreshToken"),
                                                        required<&R::expires_at>("expiresAt"),
                                                        required<&R::account>("account"),
                                                    },
                                                    UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MarketplaceSignInState>) {
    using R = MarketplaceSignInState;
    static const RecordSpec spec = make_record_spec("MarketplaceSignInState",
                                                    {
                                                        required<&R::configured>("configured"),
                                                        required<&R::phase>("phase"),
                                                        defaulted<&R::account>("account"),
                                                        defaulted<&R::message>("message"),
                                                    });
    return spec;
}

}  // namespace tovik::records
