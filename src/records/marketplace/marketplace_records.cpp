/*
 * Maps the marketplace's service replies and release records to JSON. Account and TokenResponse
 * come from services that may add members, so they tolerate undeclared keys, while the price,
 * scope and cursor specs refuse them.
 */
#include "records/marketplace/marketplace_records.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<Account>) {
    using R = Account;
    // Only sandboxSellerConfigured asks for omit_when_empty, which keeps the unknown state apart
    // from false when an account is written again.
    static const RecordSpec spec = make_record_spec(
        "Account",
        {
            required<&R::id>("id"),
            required<&R::display_name>("displayName"),
            required<&R::creator_policy_accepted>("creatorPolicyAccepted"),
            defaulted<&R::creator_policy_digest>("creatorPolicyDigest"),
            defaulted<&R::sandbox_seller_configured>("sandboxSellerConfigured").omit_when_empty(),
            required<&R::moderator>("moderator"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<TokenResponse>) {
    using R = TokenResponse;
    // These keys use the underscore spelling fixed by OAuth 2.0, not the camelCase of the other
    // records. expires_in is a duration while Session's expires_at is a moment: 3600 received at
    // Unix second 1000 corresponds to 4600.
    static const RecordSpec spec = make_record_spec(
        "TokenResponse",
        {
            required<&R::access_token>("access_token"),
            required<&R::token_type>("token_type"),
            required<&R::expires_in>("expires_in"),
            optional<&R::refresh_token>("refresh_token"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<SandboxPrice>) {
    using R = SandboxPrice;
    static const RecordSpec spec = make_record_spec(
        "SandboxPrice",
        {
            required<&R::amount>("amount"),
            required<&R::currency>("currency"),
            required<&R::mode>("mode"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ReleaseScope>) {
    using R = ReleaseScope;
    static const RecordSpec spec = make_record_spec(
        "ReleaseScope",
        {
            required<&R::websites>("websites"),
            required<&R::capabilities>("capabilities"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<RequestHistoryCursor>) {
    using R = RequestHistoryCursor;
    // The entry order is part of the cursor's text, as in
    // {"scope":"s","pending":1,"at":5000,"key":"k"}; reordering would change the encoded form.
    static const RecordSpec spec = make_record_spec(
        "Cursor",
        {
            required<&R::scope>("scope"),
            required<&R::pending>("pending"),
            required<&R::at>("at"),
            required<&R::key>("key"),
        },
        UnknownKeys::refuse);
    return spec;
}

}  // namespace tovik::records
