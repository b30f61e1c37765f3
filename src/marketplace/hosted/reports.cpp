/*
 * Prepares, sends and follows up reports of releases, keeping each message in a local table under
 * a key made from connection, account and request id. Preparing returns a digest over the message
 * and the account and release shown with it; the first send recomputes that digest, refuses a
 * mismatch, saves the message, posts it and stores the receipt. A saved message is never replaced
 * under its key: other content is refused, a stored receipt is returned without a new request, and
 * an unanswered message is posted again. A status check can supply a receipt that is still absent.
 */
#include "marketplace/hosted/reports.h"

#include <algorithm>

#include "json/parse.h"
#include "json/writer.h"
#include "marketplace/hosted/client_checks.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/text_checks/secret_scans.h"
#include "store/time_and_ids/clock.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::marketplace::hosted {

namespace {

// The alphabet leaves out the colon, which report_request_key uses to join its parts.
bool is_report_request_id(std::string_view text) {
    return text.size() >= 16 && text.size() <= 128 &&
           std::ranges::all_of(text, [](char c) { return support::is_ascii_alphanumeric(c) || c == '-' || c == '_'; });
}

// Tab, line feed and carriage return are allowed, so a reason may span lines; other controls below
// U+0020 and the range U+007F to U+009F are not. Text that is not valid UTF-8 counts as forbidden
// and is never decoded.
bool has_forbidden_control(std::string_view text) {
    if (!support::is_valid_utf8(text))
        return true;
    return std::ranges::any_of(support::decode_utf8(text), [](char32_t c) {
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F);
    });
}

// JSON values hold their object keys in ascending byte order, and the one writer writes
// them compactly: together that is the canonical text digests are taken over.
std::string canonical_text(const nlohmann::json& value) { return json::to_text(value); }

// Compares the current session with the account named in the request, so a report prepared under
// one account is not sent after a switch to another.
Result<SignedInAccount> require_report_account(MarketplaceClient& client, const std::string& account_id) {
    SignedInAccount signed_in = TRY(signed_in_session(client));
    if (signed_in.account.id != account_id)
        return fail("Your account changed. Review this report again.");
    return signed_in;
}

// Ties a receipt to one exact message: it must repeat the release id and digest, carry the SHA-256
// of the reason, and have the status "received".
bool is_receipt_of(const nlohmann::json& answer, const records::ReportInput& input) {
    if (!answer.is_object())
        return false;
    // A missing or non-text member gives an empty optional, which equals no string, so a malformed
    // answer fails the comparisons instead of throwing.
    auto text_member = [&](const char* key) -> std::optional<std::string> {
        auto found = answer.find(key);
        if (found == answer.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    auto id = text_member("id");
    return id && is_marketplace_id(*id) && text_member("releaseId") == input.release_id &&
           text_member("digest") == input.digest && text_member("reasonDigest") == support::sha256_hex(input.reason) &&
           text_member("status") == "received";
}

Result<> store_report_receipt(store::Database& connection, const std::string& request_key,
                              const records::ReportInput& input, const nlohmann::json& answer) {
    // A mismatched receipt is refused before the row is touched, so the message stays unanswered
    // and its status can be checked again.
    if (!is_receipt_of(answer, input))
        return fail("The report receipt does not match this message. Check status again.");
    const std::string text = canonical_text(answer);
    // The lambda gathers preparing, binding and running into one result, so a failure at any step
    // gets the same sentence, which tells the user that the report did arrive.
    auto saved = [&]() -> Result<int64_t> {
        // COALESCE keeps the first completion time: a receipt stored at 1000 and again at 5000
        // leaves completed_at at 1000, while response_json takes the newer text.
        auto statement = TRY(connection.prepare(
            "UPDATE task_marketplace_report_requests SET response_json=?2,completed_at=COALESCE(completed_at,?3) "
            "WHERE request_key=?1"));
        TRY(statement.bind_all(request_key, text, store::now_ms()));
        TRY(statement.run());
        return connection.changes();
    }();
    if (!saved)
        return fail("The report was received, but the local receipt could not be saved. Check its status to recover it.");
    // SQLite counts matched rows even when their values stay the same, so storing a receipt twice
    // still reports 1, and 0 means that no row has this key.
    if (*saved == 0)
        return fail("The saved report request is missing.");
    return {};
}

nlohmann::json report_input_value(const records::ReportInput& input) { return records::to_value(input); }

// Builds the review shown before sending and writes nothing. `checked` must come from
// check_report_input, since the digest covers the trimmed reason.
Result<nlohmann::json> prepared(store::Database& connection, MarketplaceClient& client,
                                const records::ReportInput& checked) {
    nlohmann::json context = TRY(marketplace_report_context(client, checked.account_id, checked.release_id));
    if (context["release"]["digest"] != checked.digest)
        return fail("This release changed. Review its current identity before reporting.");
    // The account is read again because the release was fetched in between; the key below takes
    // its connection id from this reading.
    SignedInAccount account = TRY(require_report_account(client, checked.account_id));
    const std::string key = report_request_key(account, checked);
    auto saved = TRY(load_report_request(connection, key));
    // The key does not depend on the content, so a request id reused for another message is caught
    // here, before the user confirms anything.
    if (saved && saved->input != report_input_value(checked))
        return fail("This request already has different report content. Recover the original report first.");
    // The digest covers the account and the whole release object as well as the message, so a
    // release renamed after the review gives a different digest and the send is refused.
    const std::string digest = support::sha256_hex(canonical_text(
        nlohmann::json{{"input", report_input_value(checked)},
                       {"review", {{"account", context["account"]}, {"release", context["release"]}}}}));
    return nlohmann::json{
        {"context", context}, {"input", report_input_value(checked)}, {"requestKey", key}, {"reviewDigest", digest}};
}

// Saves the message under its key in one immediate transaction, unless the same message
// is saved already.
Result<> save_report(store::Database& connection, const SignedInAccount& account, const std::string& key,
                     const records::ReportInput& input) {
    // An immediate transaction takes the write lock before the lookup, so no other connection can
    // insert this key between the lookup and the insert.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto saved = TRY(load_report_request(connection, key));
    if (saved) {
        if (saved->input != report_input_value(input))
            return fail("Another report was saved for this request. Recover it before continuing.");
        // The same message saved by another call in the meantime counts as success, and nothing is
        // inserted.
        return transaction.commit();
    }
    auto insert = TRY(connection.prepare(
        "INSERT INTO task_marketplace_report_requests(request_key,connection_id,account_id,input_json,created_at) "
        "VALUES(?1,?2,?3,?4,?5)"));
    TRY(insert.bind_all(key, account.connection_id, input.account_id, records::write_text(input), store::now_ms()));
    TRY(insert.run());
    return transaction.commit();
}

}  // namespace

// Works on its own copy and returns it with the reason trimmed. Callers must go on with the
// returned value: "  broken  " and "broken" then compare equal and give the same digests.
Result<records::ReportInput> check_report_input(records::ReportInput input) {
    input.reason = std::string(support::trim_white_space(input.reason));
    if (!is_marketplace_id(input.account_id) || !is_marketplace_id(input.release_id) ||
        !is_report_request_id(input.request_id) || !support::is_sha256_hex_digest(input.digest))
        return fail("Choose a valid marketplace release and review the report again.");
    // Length is counted in UTF-16 units, so a character outside the basic plane counts as two:
    // 2000 such emoji fill the limit, and 2001 make 4002 and are refused. The control check also
    // rejects invalid UTF-8.
    if (input.reason.empty() || support::utf16_length(input.reason) > 4000 || has_forbidden_control(input.reason) ||
        !store::json_has_no_secret_fields(nlohmann::json(input.reason)))
        return fail(
            "Describe the problem using 1–4000 characters. Remove credentials and private file references before "
            "sharing.");
    return input;
}

// A retry with the same connection, account and request id finds the same row, while another
// account gets a different key. The reason and release are left out, so callers must compare the
// saved input themselves.
std::string report_request_key(const SignedInAccount& account, const records::ReportInput& input) {
    return support::sha256_hex("report:" + account.connection_id + ":" + input.account_id + ":" + input.request_id);
}

// An unknown key is a success with an empty optional, while a row whose JSON cannot be parsed is
// an error, so damaged content is never taken for a report not yet saved.
Result<std::optional<SavedReportRequest>> load_report_request(store::Database& connection,
                                                              const std::string& request_key) {
    auto statement = TRY(connection.prepare(
        "SELECT input_json,response_json,created_at FROM task_marketplace_report_requests WHERE request_key=?1"));
    TRY(statement.bind_all(request_key));
    if (!TRY(statement.step()))
        return std::optional<SavedReportRequest>();
    store::Row row = statement.row();
    SavedReportRequest saved;
    saved.request_key = request_key;
    saved.input = json::parse_or_discarded(TRY(row.text(0)));
    if (saved.input.is_discarded())
        return fail("The saved report is unreadable.");
    // With a NULL column the response stays JSON null, which marketplace_send_report reads as not
    // yet answered.
    if (auto response = TRY(row.optional_text(1))) {
        saved.response = json::parse_or_discarded(*response);
        if (saved.response.is_discarded())
            return fail("The report receipt is unreadable.");
    }
    saved.created_at = TRY(row.integer(2));
    return std::optional<SavedReportRequest>(std::move(saved));
}

Result<nlohmann::json> marketplace_report_context(MarketplaceClient& client, const std::string& account_id,
                                                  const std::string& release_id) {
    SignedInAccount account = TRY(require_report_account(client, account_id));
    nlohmann::json release = TRY(report_context(client, account_id, release_id));
    // Yields JSON null when the answer is not an object or lacks the key, so the checks below fail
    // without throwing.
    auto member = [&](const char* key) { return release.is_object() && release.contains(key) ? release[key] : nullptr; };
    const nlohmann::json version = member("version");
    // The type tests must stand before each get, which throws on a value of another kind. Versions
    // 1 and 999'999'999 pass; 0, 1'000'000'000, negative numbers and fractions do not.
    const bool verified = member("id") == release_id && member("name").is_string() &&
                          version.is_number_unsigned() && version.get<uint64_t>() >= 1 &&
                          version.get<uint64_t>() <= 999'999'999 && member("digest").is_string() &&
                          support::is_sha256_hex_digest(member("digest").get<std::string>());
    if (!verified)
        return fail("The release cannot be verified for reporting.");
    return nlohmann::json{{"account", write_signed_in_account_json(account)}, {"release", release}};
}

Result<nlohmann::json> marketplace_prepare_report(store::Database& connection, MarketplaceClient& client,
                                                  const records::ReportInput& input) {
    return prepared(connection, client, TRY(check_report_input(input)));
}

Result<nlohmann::json> marketplace_send_report(store::Database& connection, MarketplaceClient& client,
                                               const records::ReportInput& input, const std::string& reviewed_digest,
                                               bool confirmed) {
    if (!confirmed)
        return fail("Review and confirm the message before sending it to marketplace moderators.");
    records::ReportInput checked = TRY(check_report_input(input));
    SignedInAccount account = TRY(require_report_account(client, checked.account_id));
    const std::string key = report_request_key(account, checked);
    auto saved = TRY(load_report_request(connection, key));
    if (saved && saved->input != report_input_value(checked))
        return fail("This saved report cannot change. Recover its receipt or retry its original message.");
    // An answered report returns its stored receipt, so sending again posts nothing.
    if (saved && !saved->response.is_null())
        return saved->response;
    // Only a message not yet saved goes through the review comparison; for a saved one, the
    // equality check above has already fixed its content.
    if (!saved) {
        nlohmann::json review = TRY(prepared(connection, client, checked));
        if (review["reviewDigest"] != reviewed_digest)
            return fail("The reviewed report changed. Review the exact message and release again.");
        // Saving comes before posting, so an interrupted send leaves a row to retry or check. The
        // key is looked up again inside, because another call may have saved it during the network
        // requests of the review.
        TRY(save_report(connection, account, key, checked));
    }
    // From here the message is saved: whatever happens to the answer, a retry sends the
    // same message under the same key.
    nlohmann::json answer = TRY(report_request(client, checked.account_id, checked.release_id,
                                               {{"digest", checked.digest}, {"reason", checked.reason}}, key));
    // If this fails, the row keeps no receipt, and marketplace_check_report can store one later.
    TRY(store_report_receipt(connection, key, checked, answer));
    return answer;
}

Result<nlohmann::json> marketplace_check_report(store::Database& connection, MarketplaceClient& client,
                                                const std::string& request_key) {
    SignedInAccount account = TRY(signed_in_session(client));
    auto saved = TRY(load_report_request(connection, request_key));
    if (!saved)
        return fail("The saved report was not found.");
    if (!saved->input.is_object() && !saved->input.is_array())
        return fail("The saved report is unreadable.");
    auto input = records::read_from_value<records::ReportInput>(saved->input);
    if (!input)
        return fail("The saved report is unreadable.");
    // Recomputing the key from the saved input also tests the connection, whose id is part of the
    // hash: the same account id on another connection gives a different key and is refused.
    if (input->account_id != account.account.id || report_request_key(account, *input) != request_key)
        return fail("This report belongs to a different account or marketplace connection.");
    nlohmann::json status = TRY(request_status(client, account.account.id, request_key));
    // A malformed answer or one without a state becomes null, which is neither accepted word and
    // ends in the refusal below.
    const nlohmann::json state = status.is_object() && status.contains("state") ? status["state"] : nullptr;
    // "completed" stores the receipt under the same checks as a direct send; without a response it
    // passes JSON null, which is_receipt_of refuses. "unknown" is a valid answer that leaves the
    // row unchanged.
    if (state == "completed")
        TRY(store_report_receipt(connection, request_key, *input,
                                 status.contains("response") ? status["response"] : nlohmann::json()));
    else if (state != "unknown")
        return fail("The report status could not be verified.");
    return nlohmann::json{{"state", state}};
}

}  // namespace tovik::marketplace::hosted
