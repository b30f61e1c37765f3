/*
 * Converts submission inputs to JSON, derives their request keys, and reads and completes the
 * saved rows. A load overlays the newest revision on the original row, while receipt and times
 * come from the row itself. Checking a receipt and saving it are separate steps: the save does not
 * compare the receipt with the request, so the caller has to run the check first.
 */
#include "marketplace/creator/submission_records.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "marketplace/hosted/client_checks.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "support/crypto.h"

namespace tovik::marketplace::creator {
namespace {

using nlohmann::json;

// Searches nested arrays and objects too, since one discarded or binary value deep inside makes
// the whole value unfit for JSON text.
bool holds_no_json_text(const json& value) {
    if (value.is_discarded() || value.is_binary())
        return true;
    if (value.is_array() || value.is_object())
        for (const json& member : value)
            if (holds_no_json_text(member))
                return true;
    return false;
}

bool is_text(const json& object, std::string_view key, std::string_view expected) {
    const std::string* text = tovik::json::text_member(object, key);
    return text != nullptr && *text == expected;
}

bool is_hosted_text(const json& object, std::string_view key) {
    const std::string* text = tovik::json::text_member(object, key);
    return text != nullptr && hosted::is_marketplace_id(*text);
}

bool price_matches(const records::SubmissionInput& input, const json& receipt) {
    const json* price = tovik::json::object_member(receipt, "price");
    if (input.price_minor) {
        // The size test refuses extra members. For a price of 500 the receipt must hold exactly
        // amount 500, currency "usd" and mode "test".
        return price != nullptr && price->is_object() && price->size() == 3 &&
               tovik::json::non_negative_integer(price->value("amount", json())) == *input.price_minor &&
               is_text(*price, "currency", "usd") && is_text(*price, "mode", "test");
    }
    // With no price in the input, a receipt may omit the price, give null, or give exactly {amount
    // 0, currency null}.
    if (price == nullptr || price->is_null())
        return true;
    // contains() must precede the lookup, because operator[] on a const object requires the key to
    // exist.
    return price->is_object() && price->size() == 2 && price->contains("currency") && (*price)["currency"].is_null() &&
           tovik::json::non_negative_integer(price->value("amount", json())) == 0u;
}

}  // namespace

Result<std::string> canonical_json_bytes(const json& value) {
    // The JSON values held here keep object members sorted by key bytes, so the one
    // compact writer already writes the canonical order.
    if (holds_no_json_text(value))
        return fail("The submission could not be prepared.");
    return tovik::json::to_text(value);
}

json submission_input_to_json(const records::SubmissionInput& input) {
    json value = {{"accountId", input.account_id},
                  {"localPackageId", input.local_package_id},
                  {"localVersion", input.local_version},
                  {"localDigest", input.local_digest},
                  {"license", input.license},
                  {"remotePackageId", input.remote_package_id ? json(*input.remote_package_id) : json(nullptr)},
                  {"expectedRemoteVersion", input.expected_remote_version}};
    // Without a price the key is left out, not written as null, so the canonical text of an
    // unpriced input has no priceMinor at all.
    if (input.price_minor)
        value["priceMinor"] = *input.price_minor;
    return value;
}

std::string submission_request_key(std::string_view connection_id, std::string_view account_id,
                                   const records::SubmissionInput& input) {
    // License, price and content digest stay out of the key, so changing them still leads to the
    // same saved row. Altering the prefix, the order or the separators would change the keys and
    // leave existing rows unreachable.
    std::string text = "tovik-submission:";
    text += connection_id;
    text += ':';
    text += account_id;
    text += ':';
    text += input.local_package_id;
    text += ':';
    text += std::to_string(input.local_version);
    return support::sha256_hex(text);
}

Result<std::optional<json>> load_saved_submission(store::Database& connection, std::string_view request_key) {
    // The subquery picks the highest revision_id. With no revision the join yields nulls and
    // COALESCE falls back to the original row. The three revision columns are NOT NULL, so input,
    // request and digest come from the same source and are not mixed.
    store::Statement statement = TRY(connection.prepare(
        "SELECT COALESCE(r.input_json,s.input_json),COALESCE(r.request_json,s.request_json),"
        "\n        COALESCE(r.request_digest,s.request_digest),s.response_json,s.created_at,s.completed_at"
        "\n        FROM task_marketplace_submissions s LEFT JOIN task_marketplace_submission_revisions r"
        "\n        ON r.revision_id=(SELECT revision_id FROM task_marketplace_submission_revisions WHERE "
        "request_key=s.request_key ORDER BY revision_id DESC LIMIT 1)"
        "\n        WHERE s.request_key=?1"));
    TRY(statement.bind_all(request_key));
    if (!TRY(statement.step()))
        return std::optional<json>{};
    const store::Row row = statement.row();
    auto input = tovik::json::parse(TRY(row.text(0)));
    auto request = tovik::json::parse(TRY(row.text(1)));
    if (!input || !request)
        return fail("The saved submission is unreadable.");
    json response = nullptr;
    // A null column means that no receipt has been stored and leaves the response null; text that
    // does not parse is an error.
    if (auto text = TRY(row.optional_text(3))) {
        auto parsed = tovik::json::parse(*text);
        if (!parsed)
            return fail("The saved receipt is unreadable.");
        response = std::move(*parsed);
    }
    json saved = {{"requestKey", std::string(request_key)},
                  {"input", std::move(*input)},
                  {"request", std::move(*request)},
                  {"contentDigest", TRY(row.text(2))},
                  {"response", std::move(response)},
                  {"createdAt", TRY(row.integer(4))},
                  {"completedAt", tovik::json::integer_or_null(TRY(row.optional_integer(5)))}};
    return std::optional<json>(std::move(saved));
}

Result<std::optional<json>> load_saved_submission_summary(store::Database& connection,
                                                          std::string_view request_key) {
    std::optional<json> saved = TRY(load_saved_submission(connection, request_key));
    if (!saved)
        return saved;
    json name = nullptr;
    if (const std::string* package = tovik::json::text_member((*saved)["request"], "packageJson")) {
        // A package text that does not parse, or that is no object, leaves the name null instead
        // of failing the summary.
        json document = tovik::json::parse_or_discarded(*package);
        if (document.is_object() && document.contains("name"))
            name = document["name"];
    }
    // `package` points into the request, so the name has to be read before this erase.
    saved->erase("request");
    (*saved)["name"] = std::move(name);
    return saved;
}

Result<> save_submission_receipt(store::Database& connection, std::string_view request_key, const json& receipt) {
    std::string text = TRY(canonical_json_bytes(receipt));
    // COALESCE keeps the first completion time: a receipt saved at 1000 and again at 2000 leaves
    // completed_at at 1000 with the newer text.
    auto saved = store::execute(connection,
                                "UPDATE task_marketplace_submissions SET response_json=?2,"
                                "completed_at=COALESCE(completed_at,?3) WHERE request_key=?1",
                                request_key, text, store::now_ms());
    if (!saved)
        return fail("The marketplace received the release, but its local receipt could not be saved. Check submission "
                    "status to recover it.");
    // An UPDATE that matches no row still succeeds in SQL, so the change count is what reveals a
    // missing request. The key is unique, so the count is 0 or 1, and it must be read before
    // another statement changes rows on this connection.
    if (connection.changes() != 1)
        return fail("The local submission request disappeared. Keep the remote receipt and refresh your workspace.");
    return {};
}

Result<> check_submission_receipt(std::string_view account_id, const records::SubmissionInput& input,
                                  const json& request, const json& receipt) {
    static constexpr const char* mismatch =
        "The marketplace receipt does not match this submission. Keep the request and check its status again.";
    // The object test comes first because the value() call further down throws on other types.
    if (!receipt.is_object() || !is_hosted_text(receipt, "id") || !is_hosted_text(receipt, "packageId") ||
        !price_matches(input, receipt))
        return fail(mismatch);
    const json* creator = tovik::json::object_member(receipt, "creator");
    if (creator == nullptr || !creator->is_object() || !is_text(*creator, "id", account_id))
        return fail(mismatch);
    // With expected_remote_version 3 the receipt must say 4. Widening before the addition keeps
    // 4294967295 from wrapping to 0, and a missing version counts as a mismatch.
    if (tovik::json::non_negative_integer(receipt.value("version", json())) !=
        uint64_t(input.expected_remote_version) + 1)
        return fail(mismatch);
    // Without a remote package id in the input there is nothing to compare, and any packageId that
    // passed the id test above is accepted.
    if (input.remote_package_id && !is_text(receipt, "packageId", *input.remote_package_id))
        return fail(mismatch);
    const std::string* package = request.is_object() ? tovik::json::text_member(request, "packageJson") : nullptr;
    if (package == nullptr)
        return fail("The saved task package is unreadable.");
    // The digest is taken over the packageJson string exactly as saved. Parsing and rewriting it
    // first could change the bytes and so the digest.
    if (!is_text(receipt, "digest", support::sha256_hex(*package)))
        return fail(mismatch);
    const std::string* license = request.is_object() ? tovik::json::text_member(request, "license") : nullptr;
    // A request without a license text is compared as if its license were empty, so the receipt
    // must carry a licenseDigest in either case.
    if (!is_text(receipt, "licenseDigest", support::sha256_hex(license ? *license : std::string())))
        return fail(mismatch);
    // A rejected or taken down release still has a valid receipt: this test asks whether the
    // status is a known one, not whether it is favourable.
    const std::string* status = tovik::json::text_member(receipt, "status");
    if (status == nullptr ||
        (*status != "pending" && *status != "approved" && *status != "rejected" && *status != "taken_down"))
        return fail(mismatch);
    return {};
}

}  // namespace tovik::marketplace::creator
