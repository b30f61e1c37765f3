/*
 * Turns an HTTP status and an error body into a category, and a category into a sentence. For a
 * 4xx answer the body is searched first, because its code can be more exact than the status; the
 * status decides when the search finds nothing. Google operation errors are first mapped to an
 * HTTP status and then take the same path. The tables are constant and no state is kept, so the
 * functions can be called from any thread.
 */
#include "ai/provider_errors.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"

namespace tovik::ai {

namespace {

using nlohmann::json;

struct CategorySentence {
    std::string_view category;
    std::string_view sentence;
};

// Shared by two categories, so that their wording can't drift apart.
constexpr std::string_view k_unavailable_sentence = "The provider is unavailable. Try again when the service is reachable.";

// The category strings are keys that must match the ones returned below and the ones stored with a
// connection. A misspelt key causes no error; the user just gets the generic sentence.
constexpr CategorySentence k_sentences[] = {
    {"timeout", "The provider took too long to respond. Check the connection and try again."},
    {"rate_limit",
     "The provider is limiting requests. Check the selected project's rate limits and retry after the limit resets."},
    {"access_denied", "The provider denied access. Check the project's permissions, model access and account restrictions."},
    {"provider_quota",
     "The selected API account has reached its quota. Check its allowance and billing with the provider before retrying."},
    {"provider_billing", "Check billing for the selected API project with the provider, then try again."},
    {"provider_spend_limit",
     "The provider's spending limit was reached. Review the selected project's or organization's spending limit before "
     "retrying."},
    {"credit_balance_exhausted",
     "The selected API account has exhausted its credits. Check its balance with the provider before retrying."},
    {"invalid_credentials", "The provider rejected this key. Replace it in Settings and test the connection."},
    {"credential_unavailable", "Unlock the secure credential store or replace the saved key, then test the connection."},
    {"provider_unavailable", k_unavailable_sentence},
    {"transient_provider_failure", k_unavailable_sentence},
    {"invalid_model_list", "The connection returned an unreadable model list. Check your network and test again."},
    {"no_accessible_models", "This project lists no models. Check its model permissions with the provider, then test again."},
    {"structured_output_unavailable",
     "This Claude model lacks structured output access. Check the selected workspace and test again."},
    {"connection_identity_changed",
     "The saved key and provider settings disagree. Replace the key for this provider before testing."},
};

// Also the sentence for "provider_request_failure", which has no row in the table.
constexpr std::string_view k_generic_sentence =
    "The provider rejected the request. Check the model and request settings before retrying.";

struct CodeCategory {
    std::string_view code;
    std::string_view category;
};

// Matched exactly, including case. These codes separate a used-up quota or budget from a passing
// rate limit: a 429 with "insufficient_quota" becomes "provider_quota", not "rate_limit".
constexpr CodeCategory k_error_codes[] = {
    {"insufficient_quota", "provider_quota"},
    {"organization_usage_limit_exceeded", "provider_quota"},
    {"billing_hard_limit_reached", "provider_spend_limit"},
    {"contract_spend_limit_reached", "provider_spend_limit"},
    {"enforced_spend_limit_reached", "provider_spend_limit"},
    {"project_spend_limit_exceeded", "provider_spend_limit"},
    {"organization_spend_limit_exceeded", "provider_spend_limit"},
    {"credit_balance_exhausted", "credit_balance_exhausted"},
};

constexpr CodeCategory k_google_reasons[] = {
    {"BILLING_DISABLED", "provider_billing"},
    {"API_KEY_INVALID", "invalid_credentials"},
    {"API_KEY_EXPIRED", "invalid_credentials"},
};

constexpr std::string_view k_error_info_type = "type.googleapis.com/google.rpc.ErrorInfo";

// A null pointer or a value that isn't a string finds nothing, so a numeric "code" such as 400 is
// passed over without a throw.
std::optional<std::string_view> looked_up(std::span<const CodeCategory> table, const json* text) {
    if (!text || !text->is_string())
        return std::nullopt;
    const std::string& value = text->get_ref<const std::string&>();
    for (const CodeCategory& row : table)
        if (row.code == value)
            return row.category;
    return std::nullopt;
}

// Accepts null and values that aren't objects, so lookups can be chained over a body of unknown
// shape. The result points into the given JSON and is valid only while that lives.
const json* member(const json* value, const char* key) {
    if (!value || !value->is_object())
        return nullptr;
    auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
}

// Anything outside the listed codes and 500-599 is a "provider_request_failure", for example 404
// or 302.
std::string_view category_of_status(std::uint16_t status) {
    switch (status) {
    case 401:
        return "invalid_credentials";
    case 402:
        return "provider_billing";
    case 403:
        return "access_denied";
    case 408:
        return "timeout";
    case 429:
        return "rate_limit";
    default:
        return status >= 500 && status <= 599 ? "transient_provider_failure" : "provider_request_failure";
    }
}

// "details" may be an object with an "error_code" or an array of typed elements; both shapes are
// tried. The returned view points to table text, not into the body.
std::optional<std::string_view> category_of_body(const json& body) {
    const json* error = member(&body, "error");
    const json* details = member(error, "details");
    // The order matters: the first recognised code wins, and an unknown one falls through to the
    // next field.
    for (const json* candidate : {member(details, "error_code"), member(error, "code"), member(error, "type")})
        if (auto category = looked_up(k_error_codes, candidate))
            return category;
    if (details && details->is_array())
        for (const json& element : *details) {
            const json* type = member(&element, "@type");
            // "reason" counts only inside an ErrorInfo element; other detail types are skipped.
            if (type && type->is_string() && type->get_ref<const std::string&>() == k_error_info_type)
                if (auto category = looked_up(k_google_reasons, member(&element, "reason")))
                    return category;
        }
    return std::nullopt;
}

}  // namespace

// A 400 whose ErrorInfo reason is "API_KEY_INVALID" gives "invalid_credentials"; the status alone
// would give "provider_request_failure". A 503 ignores the body altogether.
std::string classify_provider_error(std::uint16_t status, const json& body) {
    if (status >= 400 && status <= 499)
        if (auto category = category_of_body(body))
            return std::string(*category);
    return std::string(category_of_status(status));
}

std::string parse_provider_error_body(std::uint16_t status, std::string_view body) {
    // Skips parsing, as the body has no say outside 4xx.
    if (status < 400 || status > 499)
        return classify_provider_error(status, nullptr);
    json parsed = tovik::json::parse_or_discarded(body);
    if (parsed.is_discarded())
        parsed = nullptr;
    return classify_provider_error(status, parsed);
}

// The view points to constant text and never dangles.
std::string_view provider_failure_message(std::string_view category) {
    for (const CategorySentence& row : k_sentences)
        if (row.category == category)
            return row.sentence;
    return k_generic_sentence;
}

// Starts from 400 so that a missing or unlisted code still lets the body's details decide, and
// otherwise ends in the generic sentence.
std::string_view google_operation_error_message(const json& operation) {
    std::uint16_t status = 400;
    const json* code = member(member(&operation, "error"), "code");
    if (code && code->is_number_integer()) {
        // These are Google RPC codes, not HTTP statuses: 8 becomes 429 and so "rate_limit", while
        // 14 becomes 503 and so the "unavailable" sentence.
        switch (code->get<std::int64_t>()) {
        case 4:
            status = 408;
            break;
        case 7:
            status = 403;
            break;
        case 8:
            status = 429;
            break;
        case 13:
        case 14:
            status = 503;
            break;
        case 16:
            status = 401;
            break;
        default:
            break;
        }
    }
    return provider_failure_message(classify_provider_error(status, operation));
}

}  // namespace tovik::ai
