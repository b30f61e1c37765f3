/*
 * Reads the stored rows behind a signed installation, one lookup per function, and hands them back
 * as plain structs of copied values. Whether a missing row is a failure depends on the lookup:
 * runs, library packages and saved review receipts must exist, whereas signed receipts, plan
 * bindings and current reviews may be absent and come back as empty optionals for the caller to
 * judge. Two functions also compare what they read, one matching a review to an authority and the
 * other matching a run's review to its saved receipt.
 */
#include "marketplace/installation_records.h"

#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::marketplace {

// One wording for the row read below and for the authority load, which gives the same answer when
// that read fails.
std::string missing_library_package_error() {
    return "This installed task is missing its original library package.";
}

Result<RunPlanIdentity> load_run_plan_identity(store::Database& connection, std::string_view run_id) {
    store::Statement statement =
        TRY(connection.prepare("SELECT worker_id,plan_version_id,plan_json_snapshot FROM worker_runs WHERE id=?1"));
    TRY(statement.bind_text(1, run_id));
    if (!TRY(statement.step()))
        return fail("The run is missing its task and plan identity.");
    store::Row row = statement.row();
    // The plan version and the snapshot may each be null and then stay none; a run without them is
    // still found.
    return RunPlanIdentity{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.optional_text(2))};
}

Result<std::string> load_run_worker_id(store::Database& connection, std::string_view run_id) {
    store::Statement statement = TRY(connection.prepare("SELECT worker_id FROM worker_runs WHERE id=?1"));
    TRY(statement.bind_text(1, run_id));
    if (!TRY(statement.step()))
        return fail("The run is missing its task and plan identity.");
    return statement.row().text(0);
}

// True takes both halves. A worker without bindings gives false whatever the plan id, and a worker
// with bindings gives false once the id is among its saved versions, even if that version itself
// has no binding.
Result<bool> signed_plan_binding_missing(store::Database& connection, std::string_view worker_id,
                                         const std::optional<std::string>& plan_version_id) {
    // A none plan id compares as NULL, which equals no row's id, so the second half holds and the
    // answer rests on whether the worker has bindings.
    return store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM marketplace_signed_plan_bindings WHERE worker_id=?1)\n"
        "            AND NOT EXISTS(SELECT 1 FROM responsibility_plan_versions WHERE worker_id=?1 AND id=?2)",
        worker_id, plan_version_id);
}

// Id and version together pick the row, so an older version stays readable beside a newer one for
// plans still bound to it.
Result<MarketplacePackageRow> read_marketplace_package_row(store::Database& connection, std::string_view package_id,
                                                           uint32_t package_version) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT visibility,package_json FROM task_marketplace_packages WHERE id=?1 AND version=?2"));
    TRY(statement.bind_all(package_id, package_version));
    if (!TRY(statement.step()))
        return fail(missing_library_package_error());
    store::Row row = statement.row();
    return MarketplacePackageRow{TRY(row.text(0)), TRY(row.text(1))};
}

Result<std::optional<SignedReceipt>> read_signed_receipt_row(store::Database& connection,
                                                             std::string_view package_id, uint32_t package_version) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT signed_json,review_digest,accepted_license_digest FROM task_marketplace_signed_receipts "
        "WHERE package_id=?1 AND package_version=?2"));
    TRY(statement.bind_all(package_id, package_version));
    // Absence is not a failure here, because the caller treats a local package without a receipt
    // differently from a hosted one.
    if (!TRY(statement.step()))
        return std::optional<SignedReceipt>{};
    store::Row row = statement.row();
    return std::optional<SignedReceipt>{SignedReceipt{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))}};
}

Result<std::optional<SignedPlanBinding>> load_signed_plan_binding(store::Database& connection,
                                                                  std::string_view worker_id,
                                                                  std::string_view plan_version_id) {
    // Matching the worker as well as the plan version means another worker's plan id finds nothing
    // instead of lending its binding.
    store::Statement statement = TRY(connection.prepare(
        "SELECT worker_id,package_id,package_version,payload_digest,review_digest,license_digest,creator_id "
        "FROM marketplace_signed_plan_bindings WHERE plan_version_id=?1 AND worker_id=?2"));
    // The bind order follows the query and not the parameter list. Both values are strings, so
    // swapping them would compile and quietly match no row.
    TRY(statement.bind_all(plan_version_id, worker_id));
    if (!TRY(statement.step()))
        return std::optional<SignedPlanBinding>{};
    store::Row row = statement.row();
    SignedPlanBinding binding;
    binding.worker_id = TRY(row.text(0));
    binding.package_id = TRY(row.text(1));
    // The column is NOT NULL, so only the range is in question.
    binding.package_version = TRY(row.optional_u32(2)).value_or(0);
    binding.payload_digest = TRY(row.text(3));
    binding.review_digest = TRY(row.text(4));
    binding.license_digest = TRY(row.text(5));
    binding.creator_id = TRY(row.text(6));
    return std::optional<SignedPlanBinding>{std::move(binding)};
}

// Gives none instead of a failure for an unusable review, so an old review does not block loading
// the installation. Only errors of the store reads fail.
Result<std::optional<records::LocalReview>> load_current_website_review(store::Database& connection,
                                                                        const records::PreparedAuthority& authority) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT r.receipt_json FROM marketplace_website_review_current c "
        "JOIN marketplace_website_reviews r ON r.id=c.review_id WHERE c.worker_id=?1"));
    TRY(statement.bind_text(1, authority.worker_id));
    if (!TRY(statement.step()))
        return std::optional<records::LocalReview>{};
    std::string text = TRY(statement.row().text(0));
    auto review = records::read_from_text<records::LocalReview>(text);
    // The unreadable case is tested first, because the other two look inside the review. A review
    // made for version 2's payload is dropped when the authority carries version 3's digest.
    if (!review || review->worker_id != authority.worker_id || review->release_digest != authority.payload_digest)
        return std::optional<records::LocalReview>{};
    return std::optional<records::LocalReview>{std::move(*review)};
}

// Stricter than the lookup above: the review is already part of a run, so a missing, unreadable or
// differing receipt is each a failure with its own text.
Result<> check_local_review_receipt(store::Database& connection, const records::LocalReview& review) {
    store::Statement statement =
        TRY(connection.prepare("SELECT worker_id,receipt_json FROM marketplace_website_reviews WHERE id=?1"));
    TRY(statement.bind_text(1, review.id));
    if (!TRY(statement.step()))
        return fail("This run's local website approval receipt is missing. Restore its original review before "
                    "continuing.");
    store::Row row = statement.row();
    std::string worker_id = TRY(row.text(0));
    std::string receipt = TRY(row.text(1));
    auto saved = records::read_from_text<records::LocalReview>(receipt);
    if (!saved)
        return fail("The saved local website review is unreadable.");
    // Both reviews go through the same writer before they are compared, so spacing or key order in
    // the stored text does not matter, but a difference in any written field does. The row's own
    // worker column is checked too.
    if (worker_id != review.worker_id || records::write_text(*saved) != records::write_text(review))
        return fail("The run's local website approval differs from its original saved receipt.");
    return {};
}

}  // namespace tovik::marketplace
