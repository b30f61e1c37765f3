/*
 * Tests a saved connection by asking its provider about models and stores the verdict on the row.
 * The test first raises the row's revision to claim it, then reads the key, makes one HTTP request
 * and judges the response. The result is written only if the claimed revision still stands, so a
 * check that was overtaken cannot overwrite newer settings. Throughout, an empty outcome means
 * success and a string is the failure category.
 */
#include "ai/provider_connection_check.h"

#include <nlohmann/json.hpp>

#include "ai/claude/messages_adapter.h"
#include "ai/provider_errors.h"
#include "ai/provider_transport.h"
#include "ai/record_ids.h"
#include "json/parse.h"
#include "platform/http/http_exchange.h"
#include "store/sqlite/statement.h"
#include "support/text.h"

namespace tovik::ai {

namespace {

// 2,097,152 bytes; a longer body ends as "invalid_model_list" and not as a connection problem.
constexpr std::size_t k_model_list_limit = 2 * 1024 * 1024;

using Outcome = std::optional<std::string>;

// Anthropic is asked for the one model the program uses, because its capabilities are judged too;
// the others are asked for their list. An unknown kind gets the OpenAI form, but its 2xx answer is
// still judged invalid.
platform::http::HttpRequest model_list_request(const AiProviderConfiguration& c, const std::string& key) {
    platform::http::HttpRequest request;
    request.method = platform::http::HttpMethod::Get;
    request.timeout = std::chrono::seconds(20);
    request.max_body_bytes = k_model_list_limit;
    if (c.provider_id == "anthropic") {
        request.url = c.base_url + "/models/" + std::string(claude::k_claude_model);
        request.headers.emplace_back("anthropic-version", std::string(k_anthropic_version));
        request.headers.emplace_back("Authorization", "Bearer " + key);
    } else if (c.provider_id == "google") {
        request.url = c.base_url + "/models";
        request.headers.emplace_back("x-goog-api-key", key);
    } else {
        request.url = c.base_url + "/models";
        request.headers.emplace_back("Authorization", "Bearer " + key);
    }
    return request;
}

Outcome check_with_provider(const AiProviderConfiguration& c) {
    auto key = read_saved_api_key(credential_entry_name(c));
    if (!key)
        return "credential_unavailable";
    auto outcome = platform::http::send_http_request(model_list_request(c, *key));
    if (std::holds_alternative<platform::http::HttpDeadlinePassed>(outcome))
        return "timeout";
    if (auto* error = std::get_if<platform::http::HttpTransportError>(&outcome)) {
        // Tested before the timeout flag, since a body over the limit shows that the provider was
        // reached.
        if (error->body_too_large)
            return "invalid_model_list";
        return error->timed_out ? "timeout" : "provider_unavailable";
    }
    const auto& response = std::get<platform::http::HttpResponse>(outcome);
    return judge_model_list_response(c.provider_id, response.status, support::to_valid_utf8(response.body));
}

}  // namespace

// Judges a response from its values alone, without network or database. A non-2xx status is
// classified from the error body before any model data is looked at.
Outcome judge_model_list_response(std::string_view provider_kind, std::uint16_t status, std::string_view body) {
    if (status < 200 || status > 299)
        return parse_provider_error_body(status, body);
    // Unparseable text becomes null, which fails the object tests below and so ends as
    // "invalid_model_list".
    nlohmann::json answer = tovik::json::parse_or_discarded(body);
    if (answer.is_discarded())
        answer = nullptr;
    if (provider_kind == "openai" || provider_kind == "google") {
        const bool openai = provider_kind == "openai";
        auto list = answer.is_object() ? answer.find(openai ? "data" : "models") : answer.end();
        if (!answer.is_object() || list == answer.end() || !list->is_array())
            return "invalid_model_list";
        if (list->empty())
            return "no_accessible_models";
        // One entry with a non-blank name is enough, and malformed entries are passed over.
        // [{"id":" "},{"id":"m"}] succeeds on its second item; [{"id":" "}] ends as
        // "invalid_model_list", while an empty list was already reported as
        // "no_accessible_models".
        for (const nlohmann::json& item : *list) {
            if (!item.is_object())
                continue;
            auto name = item.find(openai ? "id" : "name");
            if (name != item.end() && name->is_string() &&
                !support::trim_white_space(name->get_ref<const std::string&>()).empty())
                return std::nullopt;
        }
        return "invalid_model_list";
    }
    if (provider_kind == "anthropic") {
        if (!answer.is_object() || answer.value("type", nlohmann::json()) != "model" ||
            answer.value("id", nlohmann::json()) != claude::k_claude_model)
            return "invalid_model_list";
        const nlohmann::json::json_pointer supported("/capabilities/structured_outputs/supported");
        // The path must exist and hold true itself; a missing level, false or the text "true"
        // counts as unavailable.
        if (answer.contains(supported) && answer.at(supported) == true)
            return std::nullopt;
        return "structured_output_unavailable";
    }
    return "invalid_model_list";
}

Result<AiProviderConfiguration> test_ai_provider_configuration(store::Database& connection, std::string_view id) {
    // Claims the row by raising its revision, which makes an earlier check still in progress fail
    // its final update. A missing or disabled row returns nothing.
    store::Statement claim = TRY(connection.prepare(
        "UPDATE ai_provider_configurations SET updated_at=MAX(updated_at+1,?2)\n         WHERE id=?1 AND enabled=1 "
        "RETURNING updated_at"));
    TRY(claim.bind_all(id, ai_clock_now_ms()));
    if (!TRY(claim.step()))
        return fail("This connection was removed or disabled.");
    const std::int64_t revision = TRY(claim.row().integer(0));
    TRY(claim.run());

    auto configuration = TRY(find_ai_provider_configuration(connection, id));
    if (!configuration)
        return fail("This connection was removed.");
    // Stops before the key is sent anywhere. The claim has already raised the revision by then,
    // but status and category stay as they were.
    if (configuration->last_error_category == "connection_identity_changed")
        return fail("The saved key and provider settings disagree. Replace the key for this provider before testing.");

    const Outcome outcome = check_with_provider(*configuration);
    // Only rejected credentials have a status of their own. A timeout, for example, is stored as
    // status "unavailable" with "timeout" as the error category.
    const std::string status = !outcome ? "ready" : *outcome == "invalid_credentials" ? "invalid_credentials" : "unavailable";
    // Matches only the claimed revision. If the claim set 500 and a save then set 501, no row has
    // updated_at 500, the change count is 0 and the verdict is dropped.
    store::Statement record = TRY(connection.prepare(
        "UPDATE ai_provider_configurations SET status=?3,last_error_category=?4,last_tested_at=?5,"
        "updated_at=MAX(updated_at+1,?5)\n         WHERE id=?1 AND enabled=1 AND updated_at=?2"));
    TRY(record.bind_all(id, revision, status, outcome, ai_clock_now_ms()));
    TRY(record.run());
    if (connection.changes() != 1)
        return fail("The connection changed during the check. Test the current connection again.");
    auto updated = TRY(find_ai_provider_configuration(connection, id));
    if (!updated)
        return fail("This connection was removed.");
    return *updated;
}

}  // namespace tovik::ai
