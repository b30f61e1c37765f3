/*
 * Ties a user's approval of extra websites to the exact installation and saved plan it was given
 * for. Inspecting, previewing and approving start from the same loaded subject, and both of the
 * latter hash it together with the requested origins. A preview hands that digest out; the
 * approval loads the subject again inside its transaction, recomputes the digest and stores the
 * review only when the two match. Inspecting compares the stored review with the present plan to
 * tell whether it still holds. The approval is the one operation here that issues writes.
 */
#include "marketplace/website_permissions.h"

#include <set>

#include <nlohmann/json.hpp>

#include "browser/websites/website_origins.h"
#include "json/parse.h"
#include "json/writer.h"
#include "marketplace/installation_authority.h"
#include "records/engine/json_forms.h"
#include "records/marketplace/run_authority_records.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/crypto.h"
#include "workers/plans/plan_versions.h"
#include "workers/readiness/readiness.h"
#include "workers/definition/worker_queries.h"

namespace tovik::marketplace {
namespace {

using nlohmann::json;
namespace json_text = tovik::json;

// More additions than anyone reviews by hand; the bound keeps the review text small.
constexpr size_t k_most_additional_origins = 100;
// Counts distinct origins, not steps: the scan ends once the limit is reached, so later steps may
// contribute nothing.
constexpr size_t k_most_suggestions = 20;

// Everything a review is about: the task, its verified installation (without the current
// review's additions) and the saved plan version that runs would use.
struct ReviewSubject {
    records::Worker worker;
    records::PreparedAuthority authority;
    workers::ActivePlanText plan;
};

// Has three outcomes: a failure, an empty optional when no installation authority is active, or
// the full subject. The caller decides what empty means: inspecting answers `applicable` false,
// while previewing and approving refuse.
Result<std::optional<ReviewSubject>> load_review_subject(store::Database& connection, std::string_view task_id,
                                                         const records::TrustConfiguration& trust) {
    // Looked up first, so that an unknown id is reported as such and not mistaken for a task
    // without a signed installation.
    std::optional<records::Worker> worker = TRY(workers::query_worker_summary(connection, task_id));
    if (!worker)
        return fail("Task not found");
    std::optional<records::PreparedAuthority> authority =
        TRY(load_active_installation_authority(connection, task_id, trust));
    if (!authority)
        return std::optional<ReviewSubject>{};
    std::optional<workers::ActivePlanText> plan = TRY(workers::active_plan_of_worker(connection, task_id));
    // A missing plan is a failure and not an empty answer, because the digests below need the
    // plan's version and text.
    if (!plan)
        return fail("This installed task has no saved plan version to review. Open the task to restore its plan.");
    return std::optional<ReviewSubject>{ReviewSubject{std::move(*worker), std::move(*authority), std::move(*plan)}};
}

// Hashes the plan's JSON text as stored, without parsing it, so a change in spacing or key order
// alone also gives another digest.
std::string definition_digest(const ReviewSubject& subject) { return support::sha256_hex(subject.plan.plan_json); }

// Each addition must be written exactly as its origin serializes, with a public host.
Result<std::set<std::string>> read_additional_origins(const std::vector<std::string>& texts) {
    // Counts the raw list before looking for duplicates: 101 copies of one address get this
    // answer, not the one about unique origins.
    if (texts.size() > k_most_additional_origins)
        return fail("Add at most 100 additional websites.");
    std::set<std::string> origins;
    for (const std::string& text : texts) {
        support::Url url = TRY(browser::require_public_website_address(text));
        if (url.origin() != text || !origins.insert(text).second)
            return fail("Use unique exact website origins, such as https://example.com, without paths, wildcards or "
                        "credentials.");
    }
    return origins;
}

std::set<std::string> effective_origins(const ReviewSubject& subject, const std::set<std::string>& additional) {
    // Works on a copy, so the subject keeps the release's own origins. An addition that the
    // release already grants merges into one entry: two originals plus two additions with one in
    // common give three.
    std::set<std::string> origins = subject.authority.origins;
    origins.insert(additional.begin(), additional.end());
    return origins;
}

// The canonical text the user reviews: the task, its installation and saved plan, and
// the additional and effective origins in sorted order. Its SHA-256 is the review digest.
std::string review_digest(const ReviewSubject& subject, const std::set<std::string>& additional) {
    // Positions and order in this array are part of the hash, so changing them makes a digest from
    // an earlier preview fail at approval. The sets iterate in sorted order, so the same additions
    // requested in another order give the same digest.
    json text = json::array({"website-permission-review", subject.worker.id, subject.authority.package_id,
                             subject.authority.package_version, subject.authority.payload_digest,
                             subject.plan.version_id, definition_digest(subject), additional,
                             effective_origins(subject, additional)});
    return support::sha256_hex(json_text::to_text(text));
}

// Walks nested arrays and objects to their strings. Iterating a JSON object yields its values, so
// keys are not examined, and an address counts only when the string begins with it.
void collect_addresses(const json& value, std::vector<std::string>& out) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.starts_with("https://") || text.starts_with("http://"))
            out.push_back(text);
    } else if (value.is_structured()) {
        for (const json& element : value)
            collect_addresses(element, out);
    }
}

// Public origins that the saved actions' settings name but the task may not yet visit.
std::set<std::string> suggested_origins(const std::vector<records::WorkerStep>& steps,
                                        const std::set<std::string>& allowed) {
    std::set<std::string> suggestions;
    for (const records::WorkerStep& step : steps) {
        // Settings that do not parse contribute no suggestions; they do not fail the whole
        // inspection.
        auto settings = json_text::parse(step.config_json);
        if (!settings)
            continue;
        std::vector<std::string> addresses;
        collect_addresses(*settings, addresses);
        for (const std::string& address : addresses) {
            auto url = browser::require_public_website_address(address);
            if (!url || allowed.contains(url->origin()))
                continue;
            suggestions.insert(url->origin());
            if (suggestions.size() == k_most_suggestions)
                return suggestions;
        }
    }
    return suggestions;
}

// One task step per saved action, in the form the action review reads.
json review_steps(const std::vector<records::WorkerStep>& steps) {
    json answer = json::array();
    for (const records::WorkerStep& step : steps) {
        auto settings = json_text::parse(step.config_json);
        // A step with unreadable settings still appears, with a null `config`, so the reviewer
        // sees that the action exists.
        json action = {{"id", step.id},
                       {"type", step.step_type},
                       {"label", step.label},
                       {"enabled", step.is_enabled},
                       {"config", settings ? *settings : json(nullptr)}};
        // The fallback applies to the title alone; the action inside keeps its empty label.
        answer.push_back({{"title", step.label.empty() ? "Task step" : step.label},
                          {"enabled", step.is_enabled},
                          {"actions", json::array({std::move(action)})}});
    }
    return answer;
}

Result<int64_t> count_active_runs(store::Database& connection, std::string_view task_id) {
    return store::query_integer(connection,
                                "SELECT COUNT(*) FROM worker_runs WHERE worker_id=?1 AND status IN "
                                "('running','paused','waiting','approval_required')",
                                task_id);
}

}  // namespace

Result<nlohmann::json> inspect_task_website_permissions(store::Database& connection, std::string_view task_id,
                                              const records::TrustConfiguration& trust) {
    std::optional<ReviewSubject> subject = TRY(load_review_subject(connection, task_id, trust));
    if (!subject)
        return json{{"taskId", task_id},
                    {"applicable", false},
                    {"message", "This task was not installed from a signed release, so its websites are not "
                                "reviewed here."}};
    std::optional<records::LocalReview> review = subject->authority.local_review;
    std::set<std::string> additional = review ? review->additional_origins : std::set<std::string>{};
    // Both the version id and the plan's digest must match, so editing the plan's text under an
    // unchanged version id makes the review "stale" too.
    std::string state = !review ? "original"
                        : review->plan_version_id == subject->plan.version_id &&
                                review->definition_digest == definition_digest(*subject)
                            ? "reviewed"
                            : "stale";
    std::vector<records::WorkerStep> steps = TRY(workers::load_worker_steps(connection, task_id));
    // Suggestions are filtered against the release's origins and the current additions together,
    // so an origin drops out of them once it has been approved.
    return json{{"taskId", task_id},
                {"applicable", true},
                {"message", nullptr},
                {"planVersionId", subject->plan.version_id},
                {"packageVersion", subject->authority.package_version},
                {"originalOrigins", subject->authority.origins},
                {"additionalOrigins", additional},
                {"suggestedOrigins", suggested_origins(steps, effective_origins(*subject, additional))},
                {"state", state},
                {"activeRuns", TRY(count_active_runs(connection, task_id))}};
}

Result<nlohmann::json> preview_task_website_permissions(store::Database& connection, std::string_view task_id,
                                              const std::vector<std::string>& additional_origins,
                                              const records::TrustConfiguration& trust) {
    std::optional<ReviewSubject> subject = TRY(load_review_subject(connection, task_id, trust));
    if (!subject)
        return fail("This task has no signed website permissions to review.");
    std::set<std::string> additional = TRY(read_additional_origins(additional_origins));
    std::vector<records::WorkerStep> steps = TRY(workers::load_worker_steps(connection, task_id));
    // Loads the version named by the subject, so the readiness issues and the review digest
    // concern the same plan version.
    records::ResponsibilityPlanVersion version = TRY(workers::load_plan_version(connection, subject->plan.version_id));
    records::TaskReadiness readiness = TRY(workers::compute_task_readiness(connection, subject->worker, version));
    return json{{"taskId", task_id},
                {"reviewDigest", review_digest(*subject, additional)},
                {"planVersionId", subject->plan.version_id},
                {"additionalOrigins", additional},
                {"effectiveOrigins", effective_origins(*subject, additional)},
                {"steps", review_steps(steps)},
                {"issues", std::move(readiness.issues)}};
}

Result<nlohmann::json> approve_task_website_permissions(store::Database& connection, const records::ApprovalInput& input,
                                              const records::TrustConfiguration& trust, int64_t now_ms) {
    // Confirmation and origins are checked before the transaction begins, so bad input is refused
    // without taking the database's write lock.
    if (!input.confirmed)
        return fail("Confirm the reviewed websites before saving their permissions.");
    std::set<std::string> additional = TRY(read_additional_origins(input.additional_origins));
    // An immediate transaction takes SQLite's write lock at the start, so no other connection can
    // change the plan between the digest comparison and the inserts.
    store::Transaction transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::optional<ReviewSubject> subject = TRY(load_review_subject(connection, input.task_id, trust));
    if (!subject)
        return fail("This task has no signed website permissions to review.");
    std::string digest = review_digest(*subject, additional);
    // Catches a changed request as well as a changed plan: previewing two origins and approving
    // three gives different digests.
    if (digest != input.expected_review_digest)
        return fail("The saved workflow changed. Reload its website permissions and review again.");

    // The plan version and definition digest recorded here are what a later inspection compares.
    // `additional` is moved into the record, so the review digest has to be computed before this
    // point.
    records::LocalReview review;
    review.id = store::new_id("website_review");
    review.worker_id = subject->worker.id;
    review.release_digest = subject->authority.payload_digest;
    review.plan_version_id = subject->plan.version_id;
    review.definition_digest = definition_digest(*subject);
    review.additional_origins = std::move(additional);
    review.reviewed_at = now_ms;
    store::Statement insert =
        TRY(connection.prepare("INSERT INTO marketplace_website_reviews(id,worker_id,receipt_json) VALUES(?1,?2,?3)"));
    TRY(insert.bind_all(review.id, review.worker_id, records::write_text(review)));
    TRY(insert.run());
    // Earlier review rows stay as they are; only the worker's pointer moves. The table holds one
    // row per worker, so a first review inserts it and a later one redirects it.
    store::Statement current = TRY(connection.prepare(
        "INSERT INTO marketplace_website_review_current(worker_id,review_id) VALUES(?1,?2) "
        "ON CONFLICT(worker_id) DO UPDATE SET review_id=excluded.review_id"));
    TRY(current.bind_all(review.worker_id, review.id));
    TRY(current.run());
    // The new review and the pointer to it become visible together, so a reader on another
    // connection does not see one without the other.
    TRY(transaction.commit());
    return json{{"taskId", input.task_id}, {"reviewDigest", digest}, {"receiptId", review.id}};
}

}  // namespace tovik::marketplace
