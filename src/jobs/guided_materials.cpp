/*
 * Builds one JSON object for a worker and a queue item from reads that depend on each other. The
 * first read finds the row that ties the worker to a profile, a result and document ids; these ids
 * then select the facts and the documents, so nothing else is looked up until it succeeds. Without
 * that row the whole call fails, while a document that does not qualify only turns into JSON null.
 * The reads share one connection and one transaction, so they describe the same state of the
 * store.
 */
#include "jobs/guided_materials.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "jobs/candidate_library.h"
#include "jobs/guided_batches.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::jobs {

namespace {

// An exact, case-sensitive list: a fact of another type, such as "skill", is left out of the
// answer without an error.
constexpr std::string_view k_application_fact_types[] = {
    "email",     "phone",       "location",       "linkedin",           "full_name",
    "portfolio", "sponsorship", "desired_salary", "work_authorization",
};

bool is_application_fact(std::string_view type) {
    for (std::string_view known : k_application_fact_types)
        if (known == type)
            return true;
    return false;
}

// Filled from a single row, so the ids belong together. The profile id comes from the snapshot
// saved with the application, and the cover letter id is empty when the application has none.
struct CurrentMaterials {
    std::string candidate_profile_id;
    std::string result_id;
    std::string resume_id;
    std::optional<std::string> cover_letter_id;
};

// The current application of the worker for the job, joined with the binding of the
// profile its attempt was prepared from: a rebound worker has none.
Result<std::optional<CurrentMaterials>> find_current_materials(store::Database& connection,
                                                               std::string_view worker_id,
                                                               std::string_view queue_item_id) {
    // The shared row text has to supply the FROM clause, the aliases a, b and q, and a condition
    // that AND can extend. It is joined without added spaces, so its first and last characters
    // matter here. EXISTS tests the binding without multiplying rows, and the order by id makes
    // the choice repeatable if several rows match.
    return store::query_row(
        connection,
        "SELECT json_extract(a.approved_profile_snapshot_json,'$.candidateProfileId'),q.result_id,"
        "a.tailored_resume_id,a.tailored_cover_letter_id" +
            std::string(k_current_application_rows) +
            "AND EXISTS(SELECT 1 FROM worker_candidate_profiles p WHERE p.worker_id=b.worker_id "
            "AND p.candidate_profile_id=json_extract(a.approved_profile_snapshot_json,'$.candidateProfileId')) "
            "ORDER BY a.id LIMIT 1",
        [](const store::Row& row) -> Result<CurrentMaterials> {
            return CurrentMaterials{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.optional_text(3))};
        },
        worker_id, queue_item_id);
}

// One tailored document by id for the worker, result and profile, at its current version
// (the row's own HTML and version 0 when it has no versions); null when it is not ready or
// approved, or names a current version that is gone. `table` and `versions` are the two
// fixed table names of the résumés or the cover letters.
Result<nlohmann::json> load_document(store::Database& connection, std::string_view table, std::string_view versions,
                                     std::string_view document_key, std::string_view id,
                                     const CurrentMaterials& current, std::string_view worker_id) {
    // Table and key names are joined into the text because SQL parameters can stand for values
    // only; the ids stay bound. The join also demands that the version belongs to this document:
    // if current_version_id names a version of another document, v.id is null and the row is
    // dropped. With no current version, the document's own HTML counts only while no version rows
    // exist for it. Both pairs of tables must keep the same column names for this one query to
    // serve them.
    const std::string sql = "SELECT d.id,coalesce(v.version_number,0),coalesce(v.rendered_html,d.rendered_html) FROM " +
                            std::string(table) + " d LEFT JOIN " + std::string(versions) + " v ON v.id=d.current_version_id AND v." +
                            std::string(document_key) +
                            "=d.id WHERE d.id=?1 AND d.worker_id=?2 AND d.result_id=?3 AND d.candidate_profile_id=?4 "
                            "AND d.status IN ('ready','approved') AND (d.current_version_id IS NULL OR v.id IS NOT NULL) "
                            "AND (d.current_version_id IS NOT NULL OR NOT EXISTS(SELECT 1 FROM " +
                            std::string(versions) + " x WHERE x." + std::string(document_key) + "=d.id))";
    auto document = TRY(store::query_row(
        connection, sql,
        [](const store::Row& row) -> Result<nlohmann::json> {
            return nlohmann::json{{"id", TRY(row.text(0))},
                                  {"versionNumber", TRY(row.integer(1))},
                                  {"renderedHtml", TRY(row.text(2))}};
        },
        id, worker_id, current.result_id, current.candidate_profile_id));
    // No matching row is an ordinary answer here; a failure of the store has already returned
    // through TRY.
    return document ? std::move(*document) : nlohmann::json(nullptr);
}

}  // namespace

Result<nlohmann::json> get_guided_application_materials(std::string_view worker_id, std::string_view queue_item_id) {
    auto connection = TRY(store::open_database());
    // SQLite starts a deferred transaction's view at its first read, and the later reads keep it.
    // Without it, a write landing between two reads could pair the ids of one state with the
    // documents of another.
    auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
    auto current = TRY(find_current_materials(connection, worker_id, queue_item_id));
    if (!current)
        return fail(
            "Application materials are unavailable. Check the current application and its bound candidate "
            "profile in Tovik.");
    nlohmann::json facts = nlohmann::json::array();
    for (const records::CandidateProfileFact& fact :
         TRY(load_candidate_profile_facts(connection, current->candidate_profile_id)))
        if (is_application_fact(fact.fact_type))
            facts.push_back({{"factType", fact.fact_type}, {"id", fact.id}, {"value", fact.value}});
    nlohmann::json materials = nlohmann::json::object();
    materials["facts"] = std::move(facts);
    materials["resume"] = TRY(load_document(connection, "tailored_resumes", "tailored_resume_versions",
                                            "tailored_resume_id", current->resume_id, *current, worker_id));
    // Set before the test so that the key is present even when the application has no cover
    // letter.
    materials["cover_letter"] = nullptr;
    if (current->cover_letter_id)
        materials["cover_letter"] =
            TRY(load_document(connection, "tailored_cover_letters", "tailored_cover_letter_versions",
                              "tailored_cover_letter_id", *current->cover_letter_id, *current, worker_id));
    // Nothing was written, so this only ends the read transaction; if it fails, the error is
    // answered instead of the materials.
    TRY(snapshot.commit());
    return materials;
}

}  // namespace tovik::jobs
