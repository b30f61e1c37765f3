/*
 * Turns a moderator's choice into a saved row and then into a request to the service under the
 * same key. A new decision is checked against a fresh review and committed before sending; a
 * repeated one reuses its row and ends early when that row already holds a response. The check
 * path starts from the saved row, asks the service about the key, and stores either the verified
 * receipt or a superseded marker. The decide path later reads that marker as a refusal.
 */
#include "marketplace/moderation/decisions.h"

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "marketplace/hosted/api_operations.h"
#include "marketplace/hosted/client_checks.h"
#include "marketplace/moderation/moderation_review.h"
#include "marketplace/moderation/review_requests.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketplace::moderation {
namespace {

using nlohmann::json;

bool is_superseded_marker(const json& response) {
    const std::string* state = tovik::json::text_member(response, "state");
    return state != nullptr && *state == "superseded";
}

// A missing, null or non-boolean member counts as false, so the text "true" or the number 1 does
// not open a gate that uses this.
bool has_true(const json& object, std::string_view key) {
    const json& flag = tovik::json::member_or_null(object, key);
    return flag.is_boolean() && flag.get<bool>();
}

// The checks of a fresh review that a new decision rests on, in their order.
Result<> check_fresh_review(const json& review, const records::Decision& input, const json& body) {
    const json& item = tovik::json::member_or_null(review, "item");
    // The digest ties the decision to the review the moderator saw. The status is compared
    // separately because expected_status is its own input field, is stored in the row and is later
    // used to judge whether the item was superseded.
    const std::string* digest = tovik::json::text_member(review, "reviewDigest");
    const std::string* status = tovik::json::text_member(item, "status");
    if (digest == nullptr || *digest != input.reviewed_digest || status == nullptr || *status != input.expected_status)
        return fail("This review changed. Reload it before deciding.");
    // Reports end inside this branch; the price, content and compatibility checks below apply to
    // releases only.
    if (input.kind == "report") {
        if (!has_true(item, "canResolve"))
            return fail("A different moderator must resolve this report.");
        return {};
    }
    if (input.decision == "approve") {
        const json& price = tovik::json::member_or_null(item, "price");
        // Only approving a paid release compares prices. With an amount of 500 the whole price
        // object must equal the one in the body; with 0, or with no whole-number amount, the
        // comparison is skipped.
        auto amount = tovik::json::whole_number(tovik::json::member_or_null(price, "amount"));
        if (amount && *amount > 0 && !tovik::json::values_equal(price, tovik::json::member_or_null(body, "price")))
            return fail("The price changed. Review the release again.");
    }
    if (!has_true(item, "canReview"))
        return fail("A different moderator must review their own release.");
    // Runs for every release decision, not just approvals, so each one is bound to the content
    // digest the moderator named.
    if (!digests_agree(tovik::json::member_or_null(item, "digest"), input.digest))
        return fail("The release content changed.");
    // The compatible flag is this build's own verdict, written by review_release_item; other
    // release decisions stay possible when it is false.
    if (input.decision == "approve" && (!has_true(item, "compatible") || !has_true(item, "creatorActive")))
        return fail("Approval requires a compatible task and an active creator.");
    return {};
}

// Saves the decision unless another caller saved the same one meanwhile; a different
// saved decision is refused and nothing is written.
Result<> save_decision(store::Database& connection, const hosted::SignedInAccount& session,
                       const std::string& key, const records::Decision& input, const json& body) {
    // An immediate transaction takes the write lock before the lookup, so no other writer can
    // insert the key between the read and the insert. The earlier lookup in
    // marketplace_moderation_decide cannot replace this one, because a network review ran in
    // between.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::optional<json> saved = TRY(load_marketplace_review_request(connection, key));
    if (saved) {
        // An equal row saved by another caller counts as success: both callers then send the same
        // key and body.
        if (!tovik::json::values_equal((*saved)["input"], decision_to_value(input)))
            return fail("Another decision was saved. Check its status before continuing.");
    } else {
        std::string input_json = TRY(decision_to_json_text(input));
        std::string body_json = TRY(review_request_to_json_text(body));
        // No response is written with the row; it stays unanswered until a receipt or a superseded
        // marker is saved.
        TRY(store::execute(connection,
                           "INSERT INTO task_marketplace_review_requests(request_key,connection_id,account_id,"
                           "target_id,kind,expected_status,input_json,body_json,created_at) "
                           "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
                           key, session.connection_id, session.account.id, input.target_id, input.kind,
                           input.expected_status, input_json, body_json, store::now_ms()));
    }
    return transaction.commit();
}

}  // namespace

Result<json> marketplace_moderation_decide(store::Database& connection, hosted::MarketplaceClient& client,
                                           records::Decision input, bool confirmed) {
    if (!confirmed)
        return fail("Review and explicitly confirm this decision before sending it.");
    hosted::SignedInAccount session = TRY(require_moderator_account(client, input.account_id));
    // The checked reason replaces the raw one before the body, the key and the saved input are
    // built, so a retry is compared in the same form as the first attempt.
    input.reason = TRY(checked_review_reason(input.reason));
    // A SHA-256 digest in hex has 64 characters. Only the length is tested here; for a new
    // decision the value is compared in check_fresh_review, and for a repeated one as part of the
    // saved input.
    if (!hosted::is_marketplace_id(input.target_id) || input.reviewed_digest.size() != 64)
        return fail("Open this item and review it again.");
    json body = TRY(decision_body(input));
    if (input.decision == "approve" && !(input.content_reviewed && input.rights_reviewed && input.tested))
        return fail("Approval requires content, rights, and exact-release execution review.");

    const std::string key = moderation_request_key(session.connection_id, session.account.id, input);
    std::optional<json> saved = TRY(load_marketplace_review_request(connection, key));
    if (saved) {
        // Finding the key does not prove that the decision is the same, so body and input must
        // both match before the saved row is reused.
        if (!tovik::json::values_equal((*saved)["body"], body) ||
            !tovik::json::values_equal((*saved)["input"], decision_to_value(input)))
            return fail("A decision already exists for this item and state. Check its status or retry that original "
                        "decision before making a different request.");
        const json& response = (*saved)["response"];
        // Must come before the null test below: the marker is a non-null response too and would
        // otherwise be returned as if it were a receipt.
        if (is_superseded_marker(response))
            return fail("Another decision changed this item. The original request can no longer execute.");
        // A saved receipt is returned without sending again. An unanswered row goes on to the
        // resend without a fresh review: if the service had already applied the decision, the
        // item's status could have moved and check_fresh_review would refuse the retry.
        if (!response.is_null())
            return response;
    } else {
        json review = TRY(marketplace_moderation_review(client, input.account_id, input.kind, input.target_id));
        TRY(check_fresh_review(review, input, body));
        TRY(save_decision(connection, session, key, input, body));
    }
    // Sent after the commit: a lost answer leaves the row unanswered, and a resend carries
    // the same key and body, which the service applies once.
    json answer = TRY(hosted::moderate_release(client, input.account_id, input.kind, input.target_id, body, key));
    return verify_moderation_outcome(connection, key, input, answer);
}

Result<json> marketplace_moderation_check(store::Database& connection, hosted::MarketplaceClient& client,
                                          const std::string& request_key) {
    // No account is expected yet, because the caller gives only a key; the saved input is compared
    // with the session further down.
    hosted::SignedInAccount session = TRY(require_moderator_account(client, std::nullopt));
    std::optional<json> saved = TRY(load_marketplace_review_request(connection, request_key));
    if (!saved)
        return fail("The saved decision was not found.");
    auto input = records::read_from_value<records::Decision>((*saved)["input"]);
    if (!input)
        return fail("The saved review is unreadable.");
    // The account is compared directly and the connection through the key, which is rebuilt from
    // the current session's connection_id and the saved input.
    if (input->account_id != session.account.id ||
        moderation_request_key(session.connection_id, session.account.id, *input) != request_key)
        return fail("This decision belongs to a different account or connection.");
    json status = TRY(hosted::request_status(client, session.account.id, request_key));
    const std::string* state = tovik::json::text_member(status, "state");
    if (state != nullptr && *state == "completed") {
        // The receipt has to pass verification before "completed" is answered; a mismatch ends in
        // a failure instead.
        TRY(verify_moderation_outcome(connection, request_key, *input, tovik::json::member_or_null(status, "response")));
        return json{{"state", "completed"}};
    }
    if (state != nullptr && *state == "unknown") {
        // The service cannot account for the key, so the item's present status is read to see
        // whether the decision could still apply.
        json review = TRY(marketplace_moderation_review(client, session.account.id, input->kind, input->target_id));
        const std::string* current = tovik::json::text_member(tovik::json::member_or_null(review, "item"), "status");
        if (current != nullptr && status_supersedes(input->kind, input->expected_status, *current)) {
            // Once this marker is saved, marketplace_moderation_decide refuses the same key
            // instead of sending it again.
            TRY(save_moderation_receipt(connection, request_key,
                                        {{"id", input->target_id}, {"state", "superseded"}, {"status", *current}}));
            return json{{"state", "superseded"}};
        }
        // Nothing is saved in this case, so the row stays unanswered and the original decision can
        // still be resent.
        return json{{"state", "unknown"}};
    }
    // A missing or unfamiliar state is a failure, not "unknown", and leaves the saved row as it
    // was.
    return fail("The decision status could not be verified.");
}

}  // namespace tovik::marketplace::moderation
