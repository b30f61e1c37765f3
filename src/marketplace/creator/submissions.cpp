/*
 * Turns a creator's chosen local version, license, price and destination into one exact request,
 * and takes that request to the service and back. Preparation checks everything and returns JSON
 * with a request key that finds the saved row, a content digest over what is sent and a review
 * digest that adds the creator's name and the terms. Submitting prepares again, compares the
 * review digest, records the request, sends it and saves the receipt. Checking starts from the
 * recorded request and either completes it with the service's answer or reports that the listing
 * has moved past it.
 */
#include "marketplace/creator/submissions.h"

#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketplace/creator/creator_terms.h"
#include "marketplace/creator/listing_terms.h"
#include "marketplace/creator/public_text.h"
#include "marketplace/creator/publishing_limits.h"
#include "marketplace/creator/release_context.h"
#include "marketplace/creator/submission_records.h"
#include "marketplace/hosted/api_operations.h"
#include "marketplace/hosted/client_checks.h"
#include "marketplace/release_export.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "support/crypto.h"

namespace tovik::marketplace::creator {
namespace {

using nlohmann::json;

constexpr std::string_view k_pack_policy = "tovik-package-pack-v1";

// The separator depends on `out` being empty, so no space comes before the first text: "A." and
// "B." give "A. B.", and an empty list gives "".
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : " ") + text;
    return out;
}

Result<> check_destination(const records::SubmissionInput& input) {
    // The upper bound holds for both kinds of destination, and a new listing must carry version 0.
    // Version 3 without a listing id fails here; version 3 with a well-formed id passes, and
    // compare_with_listing later holds it against the live listing unless the same request is
    // already saved.
    if (input.expected_remote_version > 999'999'998 ||
        (input.remote_package_id && !hosted::is_marketplace_id(*input.remote_package_id)) ||
        (!input.remote_package_id && input.expected_remote_version != 0))
        return fail("Choose a current listing or a new listing.");
    return {};
}

// Builds the body that is sent. Members that do not apply are left out instead of being set to
// null, so a free release to a new listing has only `packageJson` and `license`. The body is
// hashed into the content digest, so a change to its shape makes requests saved earlier look
// different from the same request prepared again.
Result<json> submission_request(const records::SubmissionInput& input, const records::Account& account,
                                const json& policy, const std::string& package_json) {
    json request = {{"packageJson", package_json}, {"license", input.license}};
    // Both price checks run only when a price is set, so a free release needs neither a payout
    // destination nor sandbox checkout.
    if (input.price_minor) {
        if (account.sandbox_seller_configured == false)
            return fail("Your creator account needs a sandbox payout destination for a priced release. Ask the "
                        "marketplace operator to configure it, or clear the price to submit a free release.");
        // Prices are in cents and both limits are included: 50 is $0.50 and 99,999,999 is
        // $999,999.99, while 49 is refused. A policy whose `sandboxCheckout` is anything but true
        // refuses every price.
        if (tovik::json::member_or_null(policy, "sandboxCheckout") != json(true) || *input.price_minor < 50 ||
            *input.price_minor > 99'999'999)
            return fail("Choose an available sandbox price between $0.50 and $999,999.99.");
        request["price"] = {{"amount", *input.price_minor}, {"currency", "usd"}};
    }
    // check_destination has already run, so a request without a listing id has version 0 here and
    // that version is not sent.
    if (input.remote_package_id) {
        request["packageId"] = *input.remote_package_id;
        request["expectedVersion"] = input.expected_remote_version;
    }
    return request;
}

// Whether `next` may replace the saved request's contents: the service never answered
// it, both go to the same existing listing, the local contents are the same, and the
// listing has moved on since the saved one was prepared.
bool is_revision_of(const json& saved, const records::SubmissionInput& before, const records::SubmissionInput& next) {
    // The version test is strict: saved against version 4 and now aimed at 5 is a revision, but a
    // changed license still aimed at 4 is not. License and price are not compared, so a revision
    // may change them.
    return tovik::json::member_or_null(saved, "response").is_null() && before.remote_package_id && next.remote_package_id &&
           *before.remote_package_id == *next.remote_package_id && before.local_digest == next.local_digest &&
           before.expected_remote_version < next.expected_remote_version;
}

// The listing checks of a new request or a revision that goes to an existing listing.
Result<json> compare_with_listing(hosted::MarketplaceClient& client, const hosted::SignedInAccount& session,
                                  const records::SubmissionInput& input, const json& local_review,
                                  const std::string& request_key, bool revision) {
    json terms = TRY(marketplace_creator_listing_terms(client, session.account.id, *input.remote_package_id, {}));
    const bool is_pack = tovik::json::member_or_null(local_review, "packMembers").is_array();
    // Both sides must agree: a pack needs a listing under the pack policy, and a single task needs
    // a listing under some other policy.
    if ((tovik::json::member_or_null(terms["listing"], "policyVersion") == json(k_pack_policy)) != is_pack)
        return fail("Choose a listing of the same type. Individual tasks and multi-task packs have separate listings.");
    // The versions must be equal, so expecting 7 fails on a listing at 6 as well as at 8. A
    // version that cannot be read gives an empty optional, which also counts as different.
    if (tovik::json::non_negative_integer(tovik::json::member_or_null(terms["listing"], "version")) != input.expected_remote_version)
        return fail("This listing has changed. Refresh your creator releases and choose its latest version.");
    if (revision) {
        // A missing local receipt does not prove that the service never got the saved request,
        // because a send can arrive and its answer still be lost. The revision uses the same key,
        // so it goes on only while the service reports that key as unknown.
        json status = TRY(hosted::request_status(client, session.account.id, request_key));
        if (tovik::json::member_or_null(status, "state") != json("unknown"))
            return fail("Check the original submission receipt before reviewing newer listing terms.");
    }
    const std::string* license_digest = tovik::json::text_member(terms, "licenseDigest");
    // A missing license digest counts as a changed license, so the comparison never claims that
    // the license is the same without a digest to show it.
    return json{{"version", input.expected_remote_version},
                {"priceMinor", tovik::json::member_or_null(terms, "priceMinor")},
                {"licenseChanged", license_digest == nullptr || *license_digest != support::sha256_hex(input.license)},
                {"license", tovik::json::member_or_null(terms, "license")}};
}

}  // namespace

// Checks the account and terms first, then the input, the local contents and the publishing
// limits, and only then builds digests and looks at saved requests. Submitting calls this again
// and expects the same `reviewDigest`, so a value that differs between calls, such as the current
// time, must stay out of everything hashed here.
Result<json> marketplace_prepare_submission(store::Database& connection, hosted::MarketplaceClient& client,
                                            records::SubmissionInput input) {
    hosted::SignedInAccount session = TRY(require_marketplace_account(client, input.account_id));
    const records::Account& account = session.account;
    if (!account.creator_policy_accepted || account.display_name.empty())
        return fail("Complete your creator name and accept the current creator terms first.");
    json policy = TRY(fetch_creator_policy(client));
    // This refers into `policy`, so `policy` must stay alive and unchanged until the result has
    // been built.
    const std::string& policy_digest = policy["creatorPolicyDigest"].get_ref<const std::string&>();
    if (account.creator_policy_digest != policy_digest)
        return fail("The creator terms changed. Read and accept the current terms before submitting.");
    // The checked text replaces the caller's, so the request body, the saved input and the digests
    // below all use the same license text.
    input.license = TRY(check_public_text(input.license, "the license", 20000));
    TRY(check_destination(input));

    LocalVersionReview local = TRY(review_local_version(connection, input.local_package_id, input.local_version));
    std::string package_json;
    // A pack arrives with its document, so its digest is compared here. For a single task the
    // reviewed digest is handed to the export check, which returns the package text.
    if (local.pack_document) {
        if (tovik::json::member_or_null(local.review, "digest") != json(input.local_digest))
            return fail("The pack differs from the version you reviewed.");
        package_json = std::move(*local.pack_document);
    } else {
        package_json = TRY(
            check_release_export_rules(connection, input.local_package_id, input.local_version, input.local_digest));
    }
    // The limits come back as messages, and an empty list means that none is broken. All of them
    // are reported at once, joined into one error.
    std::vector<std::string> limits = list_publishing_limits(local.review, policy);
    if (!limits.empty())
        return fail(joined(limits));

    json request = TRY(submission_request(input, account, policy, package_json));
    json input_json = submission_input_to_json(input);
    // The connection and the input are hashed along with the body, so the same body prepared for
    // another marketplace connection has another digest and does not pass for the saved request.
    const std::string content_digest = support::sha256_hex(TRY(canonical_json_bytes(
        json{{"body", request}, {"connectionId", session.connection_id}, {"input", input_json}})));
    // The saved row is found by this key alone. An earlier request with another license or listing
    // version can be found, and judged as a revision, only while those values do not enter the
    // key.
    const std::string request_key = submission_request_key(session.connection_id, account.id, input);

    json previous = nullptr;
    json replaces = nullptr;
    json comparison = nullptr;
    std::optional<json> saved = TRY(load_saved_submission(connection, request_key));
    // Three cases follow. No saved row is a new request, an equal digest resumes the saved one and
    // leaves the three values above null, and a different digest must qualify as a revision or the
    // preparation fails.
    const bool same_request = saved && tovik::json::member_or_null(*saved, "contentDigest") == json(content_digest);
    if (saved && !same_request) {
        auto before = records::read_from_value<records::SubmissionInput>(tovik::json::member_or_null(*saved, "input"));
        if (!before)
            return fail("The saved submission is unreadable.");
        if (!is_revision_of(*saved, *before, input))
            return fail("This local version already has a different submission request. Resume that request, or "
                        "save a new library version before changing its license or destination.");
        // Names the exact saved contents this revision was judged against. record_submission
        // refuses the revision if the saved request has another digest by then.
        replaces = (*saved)["contentDigest"];
        previous = *saved;
    }
    // A resumed request skips this check, since the service may have accepted it already and moved
    // the listing on, and a retry must still be able to fetch its receipt. A saved row that gets
    // this far has passed is_revision_of, so `has_value()` means revision.
    if (!same_request && input.remote_package_id)
        comparison = TRY(compare_with_listing(client, session, input, local.review, request_key, saved.has_value()));

    // The creator name and the terms are not part of the content digest. Adding them here makes an
    // earlier review stop matching when either changes, even if the request body is the same.
    const std::string review_digest = support::sha256_hex(TRY(canonical_json_bytes(
        json{{"contentDigest", content_digest}, {"creatorName", account.display_name}, {"policyDigest", policy_digest}})));
    return json{{"input", std::move(input_json)},
                {"account", hosted::write_signed_in_account_json(session)},
                {"request", std::move(request)},
                {"requestKey", request_key},
                {"contentDigest", content_digest},
                {"reviewDigest", review_digest},
                {"policyDigest", policy_digest},
                {"localReview", std::move(local.review)},
                {"previousRequest", std::move(previous)},
                {"replacesDigest", std::move(replaces)},
                {"comparison", std::move(comparison)}};
}

namespace {

// One hook for the whole process. Returning a reference lets the setter and the submit path use
// the same object.
std::function<void()>& before_recording_hook() {
    static std::function<void()> hook;
    return hook;
}

// Records the prepared request, or its revision, unless the same contents are recorded.
Result<> record_submission(store::Database& connection, const json& prepared) {
    const std::string& key = prepared["requestKey"].get_ref<const std::string&>();
    const std::string& digest = prepared["contentDigest"].get_ref<const std::string&>();
    const json& input = prepared["input"];
    // Both texts are written before the transaction begins, so a failure here returns without
    // having taken the write lock.
    std::string input_text = TRY(canonical_json_bytes(input));
    std::string request_text = TRY(canonical_json_bytes(prepared["request"]));
    // An immediate transaction takes SQLite's write lock at once, so no other connection can
    // change the saved request between the read below and the commit. The row is read again
    // because preparation looked at it without this lock.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::optional<json> saved = TRY(load_saved_submission(connection, key));
    if (!saved) {
        TRY(store::execute(connection,
                           "INSERT INTO task_marketplace_submissions(connection_id,account_id,package_id,"
                           "package_version,request_key,request_digest,input_json,request_json,created_at) "
                           "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
                           prepared["account"]["connectionId"].get_ref<const std::string&>(),
                           input["accountId"].get_ref<const std::string&>(),
                           input["localPackageId"].get_ref<const std::string&>(),
                           input["localVersion"].get<int64_t>(), key, digest, input_text, request_text,
                           store::now_ms()));
    } else if (tovik::json::member_or_null(*saved, "contentDigest") != json(digest)) {
        const json& replaces = prepared["replacesDigest"];
        // Refuses when the preparation saw no request to replace, when the saved digest has moved
        // on, or when a receipt has arrived. If this was prepared against digest A and another
        // connection has since recorded B, A no longer matches and nothing is written.
        if (replaces.is_null() || replaces != (*saved)["contentDigest"] || !tovik::json::member_or_null(*saved, "response").is_null())
            return fail("The saved submission changed. Reopen this library version to review it.");
        // The first row stays as it was. Each revision is a row of its own that names the digest
        // it follows, so the sequence of requests under a key can be traced.
        TRY(store::execute(connection,
                           "INSERT INTO task_marketplace_submission_revisions(request_key,prior_digest,request_digest,"
                           "input_json,request_json,created_at)\n                VALUES(?1,?2,?3,?4,?5,?6)",
                           key, replaces.get_ref<const std::string&>(), digest, input_text, request_text,
                           store::now_ms()));
    }
    // When the digests are equal neither branch has run and the commit writes nothing, which lets
    // a retry pass through here.
    return transaction.commit();
}

}  // namespace

void run_before_recording_submissions_for_tests(std::function<void()> hook) {
    before_recording_hook() = std::move(hook);
}

Result<json> marketplace_submit_release(store::Database& connection, hosted::MarketplaceClient& client,
                                        records::SubmissionInput input, const std::string& reviewed_digest,
                                        bool rights_confirmed) {
    if (!rights_confirmed)
        return fail("Confirm that you have the rights to share this task under its license.");
    // Preparing again catches what changed since the review: an edited license or a new creator
    // name gives another `reviewDigest`, and the submit stops before anything is recorded.
    json prepared = TRY(marketplace_prepare_submission(connection, client, input));
    if (prepared["reviewDigest"] != json(reviewed_digest))
        return fail("The submission review changed. Review the exact task, license, creator name and terms again.");
    // A copy runs, so that the hook may remove itself.
    if (std::function<void()> hook = before_recording_hook())
        hook();
    TRY(record_submission(connection, prepared));

    // From here the request is recorded: a failure leaves it without a receipt, ready for
    // a check or a retry that sends the identical request under the same key.
    hosted::SignedInAccount session = TRY(require_marketplace_account(client, input.account_id));
    const std::string key = prepared["requestKey"];
    // Another submit under this key may have saved a receipt already. In that case nothing is
    // sent, and the stored receipt goes through the same check as a new one.
    std::optional<json> saved = TRY(load_saved_submission(connection, key));
    json receipt = saved ? tovik::json::member_or_null(*saved, "response") : json(nullptr);
    if (receipt.is_null())
        receipt = TRY(hosted::submissions(client, input.account_id, prepared["request"], key));
    // The check comes before the save, so a new receipt that does not fit the request is not
    // stored and the request stays open for another check.
    TRY(check_submission_receipt(session.account.id, input, prepared["request"], receipt));
    TRY(save_submission_receipt(connection, key, receipt));
    return json{{"requestKey", key}, {"release", std::move(receipt)}};
}

Result<json> marketplace_check_submission(store::Database& connection, hosted::MarketplaceClient& client,
                                          const std::string& request_key) {
    hosted::SignedInAccount session = TRY(hosted::signed_in_session(client));
    // load_saved_submission takes only the key, so this query is what ties the key to the
    // signed-in account and its connection before the request is read.
    if (!TRY(store::query_bool(connection,
                               "SELECT EXISTS(SELECT 1 FROM task_marketplace_submissions WHERE request_key=?1 AND "
                               "connection_id=?2 AND account_id=?3)",
                               request_key, session.connection_id, session.account.id)))
        return fail("This submission belongs to a different account or marketplace connection.");
    std::optional<json> saved = TRY(load_saved_submission(connection, request_key));
    if (!saved)
        return fail("The submission request was not found.");
    json status = TRY(hosted::request_status(client, session.account.id, request_key));
    auto input = records::read_from_value<records::SubmissionInput>(tovik::json::member_or_null(*saved, "input"));
    if (!input)
        return fail("The saved submission is unreadable.");

    // "unknown" while the target listing is past the expected version: the request can
    // never be accepted unchanged. The status is asked again after the listing was read,
    // so that a request the service received meanwhile is not reported as superseded.
    if (tovik::json::member_or_null(status, "state") == json("unknown") && tovik::json::member_or_null(*saved, "response").is_null() &&
        input->remote_package_id) {
        auto latest = marketplace_creator_listing_terms(client, session.account.id, *input->remote_package_id,
                                                        input->license);
        // A listing that cannot be read is not an error here: the first status stands and
        // "unknown" is returned below.
        if (latest) {
            auto version = tovik::json::non_negative_integer(tovik::json::member_or_null((*latest)["listing"], "version"));
            // With an expected version of 4, a listing at 5 has moved on, while one still at 4
            // leaves the request open to be sent again.
            if (version && *version > input->expected_remote_version) {
                json again = TRY(hosted::request_status(client, session.account.id, request_key));
                if (tovik::json::member_or_null(again, "state") == json("unknown"))
                    return json{{"state", "superseded"},
                                {"input", submission_input_to_json(*input)},
                                {"latest", std::move(*latest)}};
                // The service answered differently the second time, so the later answer replaces
                // the first and is handled below like any other.
                status = std::move(again);
            }
        }
    }
    const json& state = tovik::json::member_or_null(status, "state");
    if (state == json("completed")) {
        const json& response = tovik::json::member_or_null(status, "response");
        // The receipt is held against the recorded request, not a newly prepared one, so later
        // changes to the local version do not affect the result.
        TRY(check_submission_receipt(session.account.id, *input, (*saved)["request"], response));
        TRY(save_submission_receipt(connection, request_key, response));
        return status;
    }
    if (state == json("unknown"))
        return status;
    // A missing state or one other than the two above ends here, and nothing is saved.
    return fail("The submission status could not be verified.");
}

}  // namespace tovik::marketplace::creator
