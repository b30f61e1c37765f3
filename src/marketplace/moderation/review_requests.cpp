/*
 * Turns a moderator's decision into the texts and JSON that are stored and sent, and completes the
 * stored row once the service answers. One table of allowed decisions drives both the request body
 * and the status expected back. A decision must match a row of that table before a body is built,
 * and its answer must match by id, status and, for a release, digest before a receipt is written.
 * Saving a receipt only updates, so the request row must already exist by then.
 */
#include "marketplace/moderation/review_requests.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/text_checks/secret_scans.h"
#include "store/time_and_ids/clock.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::marketplace::moderation {
namespace {

using nlohmann::json;

struct DecisionRow {
    std::string_view kind;
    std::string_view expected_status;
    std::string_view decision;
    std::string_view outcome;
};

// The words in the decision column are all different, and outcome_status relies on that because it
// searches by word alone. A row that repeated a word with another outcome would be hidden there by
// the earlier one.
constexpr std::array<DecisionRow, 5> k_decisions{{
    {"report", "open", "resolved", "resolved"},
    {"report", "open", "dismissed", "dismissed"},
    {"release", "pending", "approve", "approved"},
    {"release", "pending", "reject", "rejected"},
    {"release", "approved", "take_down", "taken_down"},
}};

// All three fields must match one row, so a release in status approved can be taken down but not
// approved again. The result points into the constant table; null means the combination is not a
// decision.
const DecisionRow* find_decision(const records::Decision& decision) {
    for (const DecisionRow& row : k_decisions)
        if (row.kind == decision.kind && row.expected_status == decision.expected_status &&
            row.decision == decision.decision)
            return &row;
    return nullptr;
}

bool is_valid_test_price(const records::SandboxPrice& price) {
    return price.amount >= 50 && price.amount <= 99'999'999 && price.currency == "usd" && price.mode == "test";
}

// Covers the C0 range, DEL at 0x7F and the C1 range up to 0x9F. Tab, line feed and carriage return
// must be let through first because they lie inside the C0 range.
bool is_refused_control(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\r')
        return false;
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string moderation_request_key(std::string_view connection_id, std::string_view account_id,
                                   const records::Decision& decision) {
    std::string text = "moderation:";
    for (std::string_view part : {connection_id, account_id, std::string_view(decision.kind),
                                  std::string_view(decision.target_id), std::string_view(decision.expected_status)}) {
        text += part;
        // The last part is recognised by its address, not its text, so a target ID that happens to
        // equal the status still gets its colon.
        if (part.data() != decision.expected_status.data())
            text += ':';
    }
    return support::sha256_hex(text);
}

Result<std::string> decision_to_json_text(const records::Decision& decision) {
    if (!support::is_valid_utf8(decision.reason))
        return fail("The review request is unreadable.");
    // Written member by member: the record writer would write an absent price as null,
    // where the saved form leaves it out.
    std::string out = "{";
    auto member = [&out](std::string_view key) {
        if (out.size() > 1)
            out += ',';
        tovik::json::write_string(out, key);
        out += ':';
    };
    if (decision.price) {
        member("price");
        out += records::write_text(*decision.price);
    }
    for (auto [key, text] : {std::pair<std::string_view, const std::string*>{"accountId", &decision.account_id},
                             {"kind", &decision.kind},
                             {"targetId", &decision.target_id},
                             {"expectedStatus", &decision.expected_status}}) {
        member(key);
        tovik::json::write_string(out, *text);
    }
    member("digest");
    if (decision.digest)
        tovik::json::write_string(out, *decision.digest);
    else
        out += "null";
    for (auto [key, text] : {std::pair<std::string_view, const std::string*>{"reviewedDigest", &decision.reviewed_digest},
                             {"decision", &decision.decision},
                             {"reason", &decision.reason}}) {
        member(key);
        tovik::json::write_string(out, *text);
    }
    for (auto [key, flag] : {std::pair<std::string_view, bool>{"contentReviewed", decision.content_reviewed},
                             {"rightsReviewed", decision.rights_reviewed},
                             {"tested", decision.tested}}) {
        member(key);
        out += flag ? "true" : "false";
    }
    out += '}';
    return out;
}

// The library's default object sorts its keys, so writing this value out would not give the text
// of decision_to_json_text; the two forms are comparable only as parsed values. An absent digest
// is null while an absent price has no key, as in that text.
json decision_to_value(const records::Decision& decision) {
    json value = {{"accountId", decision.account_id},
                  {"kind", decision.kind},
                  {"targetId", decision.target_id},
                  {"expectedStatus", decision.expected_status},
                  {"digest", decision.digest ? json(*decision.digest) : json(nullptr)},
                  {"reviewedDigest", decision.reviewed_digest},
                  {"decision", decision.decision},
                  {"reason", decision.reason},
                  {"contentReviewed", decision.content_reviewed},
                  {"rightsReviewed", decision.rights_reviewed},
                  {"tested", decision.tested}};
    if (decision.price)
        value["price"] = records::to_value(*decision.price);
    return value;
}

Result<std::string> review_request_to_json_text(const json& value) {
    if (value.is_discarded() || value.is_binary())
        return fail("The review request is unreadable.");
    return tovik::json::to_text(value);
}

Result<std::string> checked_review_reason(std::string_view reason) {
    static constexpr const char* refusal =
        "Enter a review reason of 1–2000 characters without credentials or private file references.";
    // Trimming first means outer blanks do not count toward the limit. The length is in UTF-16
    // units, so a character outside the basic plane costs two: 1,000 such characters fit and 1,001
    // do not. The UTF-8 test must precede the decoding below.
    std::string_view trimmed = support::trim_white_space(reason);
    if (trimmed.empty() || !support::is_valid_utf8(trimmed) || support::utf16_length(trimmed) > 2000)
        return fail(refusal);
    for (char32_t c : support::decode_utf8(trimmed))
        if (is_refused_control(c))
            return fail(refusal);
    if (!store::json_has_no_secret_fields(json(std::string(trimmed))))
        return fail(refusal);
    return std::string(trimmed);
}

Result<json> decision_body(const records::Decision& decision) {
    const DecisionRow* row = find_decision(decision);
    if (row == nullptr)
        return fail("This decision is not available for the reviewed state.");
    json body = json::object();
    body["reason"] = decision.reason;
    // A report's word travels as its new status, with no digest or expected status. A release
    // sends both, so the body names the package and state that were reviewed.
    if (decision.kind == "report") {
        body["status"] = decision.decision;
    } else {
        body["decision"] = decision.decision;
        body["digest"] = decision.digest ? json(*decision.digest) : json(nullptr);
        body["expectedStatus"] = decision.expected_status;
    }
    // The table has approve only for releases, so testing the word also keeps a price off reports.
    if (decision.price) {
        if (decision.decision != "approve" || !is_valid_test_price(*decision.price))
            return fail("Review the sandbox price again.");
        body["price"] = records::to_value(*decision.price);
    }
    return body;
}

std::optional<std::string_view> outcome_status(std::string_view decision_word) {
    for (const DecisionRow& row : k_decisions)
        if (row.decision == decision_word)
            return row.outcome;
    return std::nullopt;
}

// An unchanged status gives false. For a pending release taken_down counts too, since the table
// reaches it through approved: the release may have moved two steps since the review.
bool status_supersedes(std::string_view kind, std::string_view expected, std::string_view current) {
    if (kind == "report" && expected == "open")
        return current == "dismissed" || current == "resolved";
    if (kind == "release" && expected == "pending")
        return current == "approved" || current == "rejected" || current == "taken_down";
    if (kind == "release" && expected == "approved")
        return current == "taken_down";
    return false;
}

bool digests_agree(const json& item_digest, const std::optional<std::string>& decision_digest) {
    if (item_digest.is_string())
        return decision_digest && item_digest.get_ref<const std::string&>() == *decision_digest;
    return !decision_digest;
}

Result<std::optional<json>> load_marketplace_review_request(store::Database& connection,
                                                            std::string_view request_key) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT input_json,body_json,response_json,created_at FROM task_marketplace_review_requests "
        "WHERE request_key=?1"));
    TRY(statement.bind_all(request_key));
    if (!TRY(statement.step()))
        return std::optional<json>{};
    const store::Row row = statement.row();
    auto input = tovik::json::parse(TRY(row.text(0)));
    auto body = tovik::json::parse(TRY(row.text(1)));
    if (!input || !body)
        return fail("The saved review is unreadable.");
    // A SQL NULL in response_json leaves this JSON null, the sign of an unanswered request. Text
    // that is there but does not parse is an error, so a damaged receipt is not taken for an
    // unanswered request.
    json response = nullptr;
    if (auto response_text = TRY(row.optional_text(2))) {
        auto parsed = tovik::json::parse(*response_text);
        if (!parsed)
            return fail("The saved receipt is unreadable.");
        response = std::move(*parsed);
    }
    json saved = {{"requestKey", std::string(request_key)},
                  {"input", std::move(*input)},
                  {"body", std::move(*body)},
                  {"response", std::move(response)},
                  {"createdAt", TRY(row.integer(3))}};
    return std::optional<json>(std::move(saved));
}

Result<> save_moderation_receipt(store::Database& connection, std::string_view request_key, const json& value) {
    std::string text = TRY(review_request_to_json_text(value));
    // The immutability trigger does not name these two columns, so this update passes. COALESCE
    // keeps an earlier time: saves at 1000 and 2000 leave completed_at at 1000 with the second
    // text.
    auto saved = store::execute(connection,
                                "UPDATE task_marketplace_review_requests SET response_json=?2,"
                                "completed_at=COALESCE(completed_at,?3) WHERE request_key=?1",
                                request_key, text, store::now_ms());
    if (!saved)
        return fail("The decision was received, but its local receipt could not be saved. Check status to recover it.");
    // An UPDATE that matches no row still succeeds in SQL, so the count is what reveals a missing
    // request; the primary key rules out more than one.
    if (connection.changes() != 1)
        return fail("The saved decision is missing. Refresh your review workspace.");
    return {};
}

Result<json> verify_moderation_outcome(store::Database& connection, std::string_view request_key,
                                       const records::Decision& decision, const json& answer) {
    std::optional<std::string_view> outcome = outcome_status(decision.decision);
    if (!outcome)
        return fail("Invalid decision.");
    static constexpr const char* mismatch =
        "The decision receipt does not match the saved request. Check its status again.";
    if (!answer.is_object())
        return fail(mismatch);
    // Mixing an element with a temporary in the conditional yields a fresh value, whose life the
    // reference extends. The contains test is required, as indexing a const object with a missing
    // key is undefined.
    const json& id = answer.contains("id") ? answer["id"] : json();
    const json& status = answer.contains("status") ? answer["status"] : json();
    json digest = answer.contains("digest") ? answer["digest"] : json(nullptr);
    if (!id.is_string() || id.get_ref<const std::string&>() != decision.target_id || !status.is_string() ||
        status.get_ref<const std::string&>() != *outcome)
        return fail(mismatch);
    if (decision.kind == "release" && !digests_agree(digest, decision.digest))
        return fail(mismatch);
    json receipt = {{"id", id}, {"status", status}, {"digest", std::move(digest)}};
    // The receipt is stored before it is returned, so a caller that gets one knows it is on
    // record. If storing fails, the caller gets that error although the answer matched.
    TRY(save_moderation_receipt(connection, request_key, receipt));
    return receipt;
}

}  // namespace tovik::marketplace::moderation
