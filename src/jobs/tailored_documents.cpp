/*
 * Reads a stored résumé or cover letter in steps: the document row for the worker's current
 * profile, then its highest-numbered version, whose origin, provenance, validation and HTML are
 * laid over the row's values. A résumé also gets its selected career entries, resolved against the
 * entries approved at the time of reading. The row readers take columns by position, so each
 * SELECT and its reader must change together. The version number helpers give a writer the next
 * free number and belong in the same transaction as the insert that uses it.
 */
#include "jobs/tailored_documents.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/candidate_library.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/ids.h"

namespace tovik::jobs {

namespace {

// What a document takes from its newest version.
struct NewestVersion {
    // These defaults describe a document without version rows; `read_version_row` replaces all of
    // them when a row is found.
    std::string origin = "legacy_deterministic";
    std::optional<std::string> ai_request_id;
    std::optional<std::string> provider_id;
    std::optional<std::string> model_id;
    std::int64_t version_number = 0;
    // The double braces make an object with one member, not an array of two texts.
    nlohmann::json validation = {{"outcome", "legacy"}};
    std::vector<std::string> source_refs;
    std::optional<std::string> rendered_html;  // none: the document row's own
};

// Serves the version queries of both document kinds, so both must select these eight columns in
// this order.
Result<NewestVersion> read_version_row(const store::Row& row) {
    NewestVersion version;
    version.version_number = TRY(row.integer(0));
    version.origin = TRY(row.text(1));
    version.ai_request_id = TRY(row.optional_text(2));
    version.provider_id = TRY(row.optional_text(3));
    version.model_id = TRY(row.optional_text(4));
    version.rendered_html = TRY(row.text(5));
    version.source_refs = stored_text_list(TRY(row.text(6)));
    // Unreadable validation becomes an empty object, which stays distinct from the "legacy"
    // outcome given to a document without versions.
    version.validation = store::parse_json_column(TRY(row.text(7))).value_or(nlohmann::json::object());
    return version;
}

// Both version tables keep the same columns; only the table and its link column differ.
Result<NewestVersion> load_newest_version(store::Database& connection, std::string_view query,
                                          std::string_view document_id) {
    // A failed query is passed on as an error; just the absence of a row leads to the defaults, so
    // a store failure is not mistaken for an old document.
    auto found = TRY(store::query_row(connection, query, read_version_row, document_id));
    return found ? std::move(*found) : NewestVersion{};
}

// Works for both record types because they share these field names. The version is consumed: its
// texts are moved out, so the caller must not use it afterwards.
template <class Document>
void apply_version(Document& document, NewestVersion&& version) {
    document.generation_origin = std::move(version.origin);
    document.ai_request_id = std::move(version.ai_request_id);
    document.provider_id = std::move(version.provider_id);
    document.model_id = std::move(version.model_id);
    document.version_number = version.version_number;
    document.validation = std::move(version.validation);
    document.source_refs = std::move(version.source_refs);
    // Without a version the HTML read from the document row has to stay, so it is not overwritten
    // with nothing.
    if (version.rendered_html)
        document.rendered_html = std::move(*version.rendered_html);
}

// Carries the two JSON columns as raw text beside the résumé, since the entry ids can be resolved
// only after the approved entries have been loaded.
struct ResumeRow {
    records::TailoredResume resume;
    std::string selected_entry_ids_json;
    std::string selection_notes_json;
};

// The indexes follow the SELECT in `load_tailored_resume`. The approval policy is not among them;
// it is read by a query of its own that may fail without losing the résumé.
Result<ResumeRow> read_resume_row(const store::Row& row) {
    ResumeRow read;
    records::TailoredResume& resume = read.resume;
    resume.id = TRY(row.text(0));
    resume.worker_id = TRY(row.text(1));
    resume.worker_run_id = TRY(row.text(2));
    resume.result_id = TRY(row.text(3));
    resume.candidate_profile_id = TRY(row.text(4));
    resume.job_title = TRY(row.text(5));
    resume.job_url = TRY(row.optional_text(6));
    resume.status = TRY(row.text(7));
    read.selected_entry_ids_json = TRY(row.text(8));
    read.selection_notes_json = TRY(row.text(9));
    resume.rendered_html = TRY(row.text(10));
    resume.created_at = TRY(row.integer(11));
    resume.updated_at = TRY(row.integer(12));
    return read;
}

// Here the approval policy is an ordinary column, so failing to read it fails the whole letter,
// unlike for the résumé.
Result<records::TailoredCoverLetter> read_letter_row(const store::Row& row) {
    records::TailoredCoverLetter letter;
    letter.id = TRY(row.text(0));
    letter.worker_id = TRY(row.text(1));
    letter.worker_run_id = TRY(row.text(2));
    letter.result_id = TRY(row.text(3));
    letter.candidate_profile_id = TRY(row.text(4));
    letter.job_title = TRY(row.text(5));
    letter.company = TRY(row.optional_text(6));
    letter.job_url = TRY(row.optional_text(7));
    letter.status = TRY(row.text(8));
    letter.approval_policy = TRY(row.text(9));
    letter.rendered_html = TRY(row.text(10));
    letter.created_at = TRY(row.integer(11));
    letter.updated_at = TRY(row.integer(12));
    return letter;
}

}  // namespace

Result<std::optional<records::TailoredResume>> load_tailored_resume(store::Database& connection,
                                                                    std::string_view worker_id,
                                                                    std::string_view result_id) {
    // The subquery finds the profile bound now. Without a binding it yields NULL, which equals
    // nothing in SQL, so no row matches. A résumé made for an earlier profile stays in the table
    // but is not returned.
    auto row = TRY(store::query_row(
        connection,
        "SELECT id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,job_url,status,"
        "selected_entry_ids_json,selection_notes_json,rendered_html,created_at,updated_at\n         "
        "FROM tailored_resumes WHERE worker_id=?1 AND result_id=?2 AND candidate_profile_id=(SELECT "
        "candidate_profile_id FROM worker_candidate_profiles WHERE worker_id=?1) ORDER BY updated_at DESC LIMIT 1",
        read_resume_row, worker_id, result_id));
    if (!row)
        return std::optional<records::TailoredResume>{};
    // Refers into `row`, so the steps below fill the résumé in place until it is moved out at the
    // end.
    records::TailoredResume& resume = row->resume;
    // An unreadable policy is read as the default rather than failing the whole résumé.
    auto policy = store::query_row(
        connection, "SELECT approval_policy FROM tailored_resumes WHERE id=?1",
        [](const store::Row& r) { return r.text(0); }, resume.id);
    // Two layers are tested: the query may have failed, or it may have found no row. Either way
    // the default is used; otherwise "ask_first" in the column is returned as it is.
    resume.approval_policy = policy && *policy ? **policy : std::string("automatic_with_guardrails");
    apply_version(resume, TRY(load_newest_version(connection,
                                                  "SELECT version_number,origin,ai_request_id,provider_id,model_id,"
                                                  "rendered_html,source_refs_json,validation_json\n         FROM "
                                                  "tailored_resume_versions WHERE tailored_resume_id=?1 ORDER BY "
                                                  "version_number DESC LIMIT 1",
                                                  resume.id)));
    const std::vector<records::CandidateCareerEntry> approved =
        TRY(load_candidate_career_entries(connection, resume.candidate_profile_id));
    // Entries keep the order of the stored ids, not that of the career library. With e3, e1, e2
    // stored and e1 no longer approved, the résumé shows e3 and then e2. An id listed twice is
    // added twice.
    for (const std::string& id : stored_text_list(row->selected_entry_ids_json)) {
        auto entry = std::ranges::find(approved, id, &records::CandidateCareerEntry::id);
        if (entry != approved.end())
            resume.selected_entries.push_back(*entry);
    }
    resume.selection_notes = stored_text_list(row->selection_notes_json);
    return std::optional<records::TailoredResume>(std::move(resume));
}

Result<std::optional<records::TailoredCoverLetter>> load_tailored_cover_letter(store::Database& connection,
                                                                               std::string_view worker_id,
                                                                               std::string_view result_id) {
    auto letter = TRY(store::query_row(
        connection,
        "SELECT id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,company,job_url,status,"
        "approval_policy,rendered_html,created_at,updated_at FROM tailored_cover_letters WHERE worker_id=?1 AND "
        "result_id=?2 AND candidate_profile_id=(SELECT candidate_profile_id FROM worker_candidate_profiles WHERE "
        "worker_id=?1) ORDER BY updated_at DESC LIMIT 1",
        read_letter_row, worker_id, result_id));
    if (!letter)
        return letter;
    // The letter's own id selects its versions, so this must follow the check for a found letter.
    apply_version(*letter, TRY(load_newest_version(connection,
                                                   "SELECT version_number,origin,ai_request_id,provider_id,model_id,"
                                                   "rendered_html,source_refs_json,validation_json FROM "
                                                   "tailored_cover_letter_versions WHERE tailored_cover_letter_id=?1 "
                                                   "ORDER BY version_number DESC LIMIT 1",
                                                   letter->id)));
    return letter;
}

// MAX over no rows is NULL, which COALESCE turns into 0, giving 1. With versions 1, 2 and 5 the
// answer is 6: gaps are not filled. Two writers reading outside a write transaction could get the
// same number.
Result<std::int64_t> next_resume_version_number(store::Database& connection, std::string_view resume_id) {
    return store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM tailored_resume_versions WHERE tailored_resume_id=?1",
        resume_id);
}

// Counts apart from the résumé's versions: a letter can be at version 1 while the résumé for the
// same job is at 4.
Result<std::int64_t> next_cover_letter_version_number(store::Database& connection, std::string_view letter_id) {
    return store::query_integer(connection,
                                "SELECT COALESCE(MAX(version_number),0)+1 FROM tailored_cover_letter_versions WHERE "
                                "tailored_cover_letter_id=?1",
                                letter_id);
}

std::string new_tailored_resume_id() {
    return store::new_id("tailored-resume");
}

}  // namespace tovik::jobs
