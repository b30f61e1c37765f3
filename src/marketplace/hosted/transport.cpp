/*
 * Sends token, read and write requests to the marketplace services and turns each outcome into a
 * checked token, parsed JSON or one sentence. An operation builds its request and hands it to a
 * shared exchange step, which applies the time and size limits and reduces the result to a
 * response and two flags. The operation then tells apart a missing answer, an error status and an
 * unusable body. Writes also look into the error body for a known code, while reads go by the
 * status alone.
 */
#include "marketplace/hosted/transport.h"

#include <chrono>
#include <variant>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "marketplace/hosted/client_checks.h"
#include "platform/http/http_exchange.h"
#include "records/engine/json_forms.h"
#include "support/form_urlencoded.h"

namespace tovik::marketplace::hosted {

namespace {

using platform::http::HttpMethod;
using platform::http::HttpRequest;
using platform::http::HttpResponse;

// Connecting also uses up the deadline of the whole exchange: with the default 25 s, a connection
// that takes 9 s leaves 16 s for the rest.
constexpr std::chrono::milliseconds k_connect_timeout{10'000};

// The answer, or nothing when no answer arrived (connection, TLS or time-out failure);
// `too_large` tells an answer refused for its size apart, and `interrupted` one whose body
// broke off after its head had come: the response then holds its status and no body.
struct Exchange {
    // Also empty when `too_large` is set, so that flag must be looked at before an empty response
    // is taken to mean the service was unreachable.
    std::optional<HttpResponse> response;
    bool too_large = false;
    bool interrupted = false;
};

// The exchange limits of the program; only tests change them.
struct ExchangeSettings {
    std::chrono::milliseconds request_timeout = k_exchange_timeout;
    std::string ca_file;  // empty: the system's authorities
};

// Sets the limits and the authorities itself, overwriting what the request held, so callers fill
// in only the method, address, headers and body.
Exchange exchange(HttpRequest request, std::size_t limit, const ExchangeSettings& settings) {
    request.connect_timeout = k_connect_timeout;
    request.timeout = settings.request_timeout;
    request.max_body_bytes = limit;
    request.ca_file = settings.ca_file;
    auto outcome = platform::http::send_http_request(request);
    if (auto* response = std::get_if<HttpResponse>(&outcome))
        return {std::move(*response)};
    std::uint16_t answered = 0;
    if (auto* failure = std::get_if<platform::http::HttpTransportError>(&outcome)) {
        // The response stays empty here whatever status had arrived, so callers report the size
        // and not the status.
        if (failure->body_too_large)
            return {std::nullopt, true};
        answered = failure->answer_status;
    } else if (auto* late = std::get_if<platform::http::HttpDeadlinePassed>(&outcome)) {
        answered = late->answer_status;
    }
    // A status of 0 means that no answer head was seen. If a 401 had arrived before the body broke
    // off, it is kept below, and the caller can still report an expired session.
    if (answered == 0)
        return {};
    HttpResponse cut;
    cut.status = answered;
    return {std::move(cut), false, true};
}

// Redirects are not followed, so a 302 counts as a failure.
bool is_success(int status) { return status >= 200 && status <= 299; }

// The `code` text of an API error body, if it has one.
std::optional<std::string> error_code(const std::string& body) {
    // API answers may reach 4 MiB, but an error body above 64 KiB is not parsed, and the status
    // alone then picks the sentence.
    if (body.size() > k_small_answer_limit)
        return std::nullopt;
    nlohmann::json value = json::parse_or_discarded(body);
    if (!value.is_object())
        return std::nullopt;
    // Expects the form {"error": {"code": "self_review"}}. The type is checked at each level
    // because reading a string from another JSON type would throw.
    auto error = value.find("error");
    if (error == value.end() || !error->is_object())
        return std::nullopt;
    auto code = error->find("code");
    if (code == error->end() || !code->is_string())
        return std::nullopt;
    return code->get<std::string>();
}

// Gives nothing for an unknown code, so the caller falls back to the status and the service's own
// text stays out of the message.
std::optional<std::string> code_sentence(const std::string& code) {
    static const std::string validation =
        "The task, license or creator details failed validation. Review them and save a corrected library version "
        "before submitting again.";
    // Built once, on the first call, and after `validation`, whose text is copied into several
    // entries. The keys are views of string literals, which live as long as the program.
    static const std::vector<std::pair<std::string_view, std::string>> sentences = {
        {"forbidden", "This account does not have permission for this action."},
        {"self_review", "A different moderator must review this item."},
        {"private_data",
         "The submission contains a private reference or possible credential. Review the task and license before "
         "sharing."},
        {"policy_changed", "The creator terms changed. Reload and review the current terms."},
        {"report_changed", "This review has changed. Refresh its current status."},
        {"invalid_transition", "This review has changed. Refresh its current status."},
        {"creator_setup_required", "Complete your public creator name and accept the current creator terms first."},
        {"invalid_url", validation},
        {"invalid_text", validation},
        {"invalid_package", validation},
        {"unsupported_package", validation},
        {"unsupported_submission", validation},
    };
    for (const auto& [known, sentence] : sentences)
        if (known == code)
            return sentence;
    return std::nullopt;
}

// Only 401 carries the kind expired; the other sentences become errors without naming a kind.
Error read_failure(int status) {
    switch (status) {
    case 401: return Error(ErrorKind::expired, "Your marketplace session expired. Sign in again to continue.");
    case 403: return "This account cannot access the requested marketplace content.";
    case 404: return "This marketplace release is no longer available.";
    case 429: return "Too many requests. Wait a minute and try again.";
    default: return "The marketplace could not complete this request. Try again shortly.";
    }
}

// Unlike for reads, 409 and 413 have their own sentences, and the fallback points to repeating the
// same request, since it may already have been carried out.
Error write_failure(int status) {
    switch (status) {
    case 401: return Error(ErrorKind::expired, "Your marketplace session expired. Sign in again to continue.");
    case 403: return "This account cannot perform this marketplace action.";
    case 404: return "This marketplace release is no longer available.";
    case 409: return "The release, terms or request changed. Refresh and review the exact version again.";
    case 413: return "This submission is too large. Reduce its embedded content before sharing.";
    case 429: return "Too many requests. Wait a minute and retry.";
    default: return "The marketplace could not complete this request. Retry to check the same request.";
    }
}

// An error answer whose body broke off counts as one without a body.
Result<records::TokenResponse> read_token_answer(const Exchange& answer) {
    // Precondition: the response is present. identity_request returns before this call when it is
    // not.
    const HttpResponse& response = *answer.response;
    if (!is_success(response.status)) {
        nlohmann::json value = json::parse_or_discarded(response.body);
        // Only invalid_grant is reported as an expired session; any other failure asks for another
        // try. An empty or unreadable body is no object and takes that second way. contains()
        // comes first because [] on a non-const object would insert a missing key.
        if (value.is_object() && value.contains("error") && value["error"] == "invalid_grant")
            return fail(ErrorKind::expired, "Your marketplace session expired. Sign in again to continue.");
        return fail("The identity service could not renew or complete sign-in. Try again.");
    }
    // The size was already ruled out by the caller, hence the false. A broken-off answer with a
    // success status has an empty body and is reported here as interrupted.
    nlohmann::json value = TRY(read_marketplace_json(response.body, false, answer.interrupted));
    if (!value.is_object() && !value.is_array())
        return fail("The identity service returned an invalid session.");
    auto token = records::read_from_value<records::TokenResponse>(value);
    if (!token)
        return fail("The identity service returned an invalid session.");
    return check_token_response(std::move(*token));
}

// Both members are set in the constructor and only read afterwards, and each request is a local
// value, so one instance can serve several threads at once. A new member that changes during a
// call would break this.
class HttpMarketplaceTransport final : public MarketplaceTransport {
public:
    HttpMarketplaceTransport(records::ConnectionConfig config, ExchangeSettings settings)
        : m_config(std::move(config)), m_settings(std::move(settings)) {}

    Result<records::TokenResponse> identity_request(const FormPairs& form) const override {
        // Copied one by one into the type the serializer takes, keeping the caller's order.
        std::vector<support::FormPair> pairs;
        for (const auto& [name, value] : form)
            pairs.push_back({name, value});
        HttpRequest request;
        request.method = HttpMethod::Post;
        request.url = m_config.token_endpoint;
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
        request.body = support::serialize_form_urlencoded(pairs);
        Exchange answer = exchange(std::move(request), k_small_answer_limit, m_settings);
        // Has to precede the next check, because an answer that is too large has no response
        // either and would be reported as unreachable.
        if (answer.too_large)
            return fail("The marketplace response is too large.");
        if (!answer.response)
            return fail("Could not reach the identity service. Check your connection and try again.");
        return read_token_answer(answer);
    }

    TransportResult<nlohmann::json> get_json(const std::string& path,
                                             const std::optional<std::string>& access_token) const override {
        HttpRequest request;
        request.method = HttpMethod::Get;
        request.url = marketplace_request_address(m_config.api_base_url, path);
        request.headers = {{"Accept", "application/json"}};
        // Without a token no Authorization header is sent, which is how content is read while
        // signed out.
        if (access_token)
            request.headers.emplace_back("Authorization", "Bearer " + *access_token);
        Exchange answer = exchange(std::move(request), k_api_answer_limit, m_settings);
        // An answer that is too large passes this and the next check, then reaches
        // read_marketplace_json with an empty body and the flag that yields its sentence.
        if (!answer.response && !answer.too_large)
            return std::unexpected(TransportError{"Could not reach the marketplace. Check your connection and retry."});
        // The status is judged before the interruption, so a 404 whose body broke off still says
        // that the release is gone. The flag lets the caller recognise a 401 without reading the
        // sentence.
        if (answer.response && !is_success(answer.response->status))
            return std::unexpected(TransportError{read_failure(answer.response->status), answer.response->status == 401});
        auto value = read_marketplace_json(answer.response ? answer.response->body : std::string(), answer.too_large,
                                           answer.interrupted);
        if (!value)
            return std::unexpected(TransportError{value.error()});
        return std::move(*value);
    }

    // The idempotency key is the caller's and is sent unchanged. A retry has to pass the same key
    // again for the service to recognise the request as a repeat.
    TransportResult<nlohmann::json> send_json(SendKind kind, const std::string& path, const std::string& access_token,
                                              const nlohmann::json& body,
                                              const std::string& idempotency_key) const override {
        HttpRequest request;
        request.method = kind == SendKind::post ? HttpMethod::Post : HttpMethod::Patch;
        request.url = marketplace_request_address(m_config.api_base_url, path);
        request.headers = {{"Authorization", "Bearer " + access_token},
                           {"Idempotency-Key", idempotency_key},
                           {"Content-Type", "application/json"},
                           {"Accept", ""}};
        request.body = json::to_text(body);
        Exchange answer = exchange(std::move(request), k_api_answer_limit, m_settings);
        // Without an answer it is unknown whether the write took effect, so the sentence leads to
        // repeating the same request and not to starting a new one.
        if (!answer.response && !answer.too_large)
            return std::unexpected(TransportError{
                "The request was interrupted. Retry to check the same request without creating a duplicate."});
        // The body goes along because it may name a more exact reason than the status. If it broke
        // off it is empty, and the status decides.
        if (answer.response && !is_success(answer.response->status))
            return std::unexpected(send_failure(answer.response->status, answer.response->body));
        auto value = read_marketplace_json(answer.response ? answer.response->body : std::string(), answer.too_large,
                                           answer.interrupted);
        if (!value)
            return std::unexpected(TransportError{value.error()});
        return std::move(*value);
    }

private:
    records::ConnectionConfig m_config;
    ExchangeSettings m_settings;
};

}  // namespace

std::shared_ptr<MarketplaceTransport> make_http_transport(records::ConnectionConfig config) {
    return std::make_shared<HttpMarketplaceTransport>(std::move(config), ExchangeSettings{});
}

std::shared_ptr<MarketplaceTransport> make_http_transport_for_tests(records::ConnectionConfig config,
                                                                    TransportTestTrust trust) {
    return std::make_shared<HttpMarketplaceTransport>(
        std::move(config), ExchangeSettings{trust.request_timeout, std::move(trust.ca_file)});
}

std::string marketplace_request_address(const std::string& api_base_url, const std::string& path) {
    std::string address = api_base_url;
    // "base//" and "/v1/packages" give "base/v1/packages". The path is appended as it is, so it
    // must bring its own leading slash. The empty test keeps back() off an empty string.
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address + path;
}

Result<nlohmann::json> read_marketplace_json(const std::string& body, bool too_large, bool interrupted) {
    // Both flags come before parsing because the body is empty in these cases and would otherwise
    // be called unreadable.
    if (too_large)
        return fail("The marketplace response is too large.");
    if (interrupted)
        return fail("The marketplace response was interrupted. Try again.");
    nlohmann::json value = json::parse_or_discarded(body);
    // An empty body is not JSON and fails here, even after a success status. A JSON null is valid
    // and passes, so callers check the shape they need.
    if (value.is_discarded())
        return fail("The marketplace returned an unreadable response.");
    return value;
}

// A known code wins over the status: a 409 with "policy_changed" speaks of the creator terms,
// while a 409 without a known code gets the general sentence for changes. `unauthorized` depends
// on the status alone.
TransportError send_failure(int status, const std::string& body) {
    std::optional<std::string> sentence;
    if (auto code = error_code(body))
        sentence = code_sentence(*code);
    return TransportError{sentence ? Error(*sentence) : write_failure(status), status == 401};
}

}  // namespace tovik::marketplace::hosted
