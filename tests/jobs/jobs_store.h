/*
 * Gives a test class a migrated SQLite database and short methods that insert rows, with fixed
 * values for the columns a test seldom cares about. The methods write through sql() and read back
 * through texts(), on the same store. Rows build on one another, so a test adds a worker, then its
 * run and a candidate profile, then queued jobs, and last their attempts. Ids follow a naming
 * rule: the queued job q1 brings result-q1 and resume-q1, and an attempt on q1 uses that résumé
 * unless told otherwise. Creation times are all 1, so a test that depends on age must set them
 * itself.
 */
#pragma once
// Shared pieces of the job assistant's tests: a migrated store in a temporary folder and
// the rows a job worker's records hang from, written straight into the tables.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/sqlite/statement.h"
#include "support/result.h"
#include "store/upgraded_database.h"

namespace tovik::jobs::testing {

// The failure's text, or the empty text when the call succeeded.
template <class T>
std::string failure(const Result<T>& result) {
    // The error is copied into a string of its own, so the text outlives the result. Comparing
    // with the empty text checks for success.
    return result ? std::string() : std::string(result.error());
}

// Test classes derive from this one. The database and the sql() method come from its base.
class JobStore : public tovik::testing::UpgradedDatabaseTest {
protected:
    // The first column of every row, as text ("null" for NULL).
    template <class... Args>
    std::vector<std::string> texts(std::string_view query, const Args&... args) {
        // The arguments are bound in order, the first to ?1. Because NULL becomes "null", a stored
        // text "null" would look the same.
        auto statement = MUST(db.prepare(query));
        MUST(statement.bind_all(args...));
        std::vector<std::string> values;
        // A failing step goes through MUST, so it is not mistaken for the end of the rows.
        while (MUST(statement.step()))
            values.push_back(MUST(statement.row().optional_text(0)).value_or("null"));
        return values;
    }

    void add_worker(const std::string& id) {
        sql("INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES (?1, 'Jobs', 'Finds jobs', 1, 1)",
            id);
    }

    void add_run(const std::string& id, const std::string& worker_id) {
        sql("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at) "
            "VALUES (?1, ?2, 'completed', 1, 'manual', 1)",
            id, worker_id);
    }

    // The id also serves as the content hash, so profiles with different ids never share one.
    void add_profile(const std::string& id, const std::string& status = "approved") {
        sql("INSERT INTO candidate_profiles (id, label, original_filename, mime_type, stored_path, content_hash, "
            "byte_size, status, created_at, updated_at) VALUES (?1, 'Me', 'cv.pdf', 'application/pdf', 'x', ?1, 1, "
            "?2, 1, 1)",
            id, status);
    }

    void bind(const std::string& worker_id, const std::string& profile_id) {
        // No columns are named, so the five values must match the table's columns in number and
        // order.
        sql("INSERT INTO worker_candidate_profiles VALUES (?1, ?2, 1, 1, 1)", worker_id, profile_id);
    }

    void add_fact(const std::string& id, const std::string& profile_id, const std::string& type,
                  const std::string& value, bool approved = true) {
        sql("INSERT INTO candidate_profile_facts (id, candidate_profile_id, fact_type, value, approved, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 1, 1)",
            id, profile_id, type, value, approved);
    }

    void add_entry(const std::string& id, const std::string& profile_id, bool approved = true) {
        sql("INSERT INTO candidate_career_entries (id, candidate_profile_id, entry_type, title, approved, position, "
            "created_at, updated_at) VALUES (?1, ?2, 'job', 'Analyst', ?3, 0, 1, 1)",
            id, profile_id, approved);
    }

    void add_step(const std::string& id, const std::string& worker_id, const std::string& type,
                  const std::string& config = "{}", bool enabled = true) {
        // The position is the number of steps already stored: 0 for the first, 1 for the next.
        // Steps of all workers are counted, so a second worker's steps carry on from the first's.
        sql("INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, is_enabled, "
            "created_at, updated_at) VALUES (?1, ?2, (SELECT COUNT(*) FROM worker_steps), ?3, 'Step', ?4, ?5, 1, 1)",
            id, worker_id, type, config, enabled);
    }

    // A queued job of the run with its saved result and a tailored résumé for it.
    void add_queued_job(const std::string& id, const std::string& worker_id, const std::string& run_id,
                        int64_t position, const std::string& url = "https://example.com/job") {
        // The result is written first because the queue row and the résumé both refer to it by the
        // id built here.
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, created_at) VALUES (?1, ?2, ?3, 't', 1)",
            "result-" + id, worker_id, run_id);
        // The job starts at resume_ready and its row names no résumé. A test that needs the link
        // sets tailored_resume_id itself.
        sql("INSERT INTO job_application_queue (id, worker_id, worker_run_id, result_id, canonical_job_url, status, "
            "position, job_title, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'resume_ready', ?6, 'Job', 1, 1)",
            id, worker_id, run_id, "result-" + id, url, position);
        // The résumé takes a profile that is already stored, so add one first: with none, the
        // subquery yields NULL. With several, nothing here says which one is taken.
        sql("INSERT INTO tailored_resumes (id, worker_id, worker_run_id, result_id, candidate_profile_id, job_title, "
            "selected_entry_ids_json, selection_notes_json, rendered_html, created_at, updated_at) VALUES "
            "(?1, ?2, ?3, ?4, (SELECT id FROM candidate_profiles LIMIT 1), 'Job', '[]', '[]', '', 1, 1)",
            "resume-" + id, worker_id, run_id, "result-" + id);
    }

    // An attempt of the run on a queued job, with the job's résumé or another one.
    void add_attempt(const std::string& id, const std::string& queue_id, const std::string& run_id,
                     const std::string& resume_id = "") {
        // An empty résumé id means the job's own, so queue id q1 gives resume-q1, the name
        // add_queued_job uses. Passing another id ties the attempt to a different résumé.
        sql("INSERT INTO job_application_attempts (id, queue_item_id, worker_run_id, tailored_resume_id, "
            "approved_profile_snapshot_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, '{}', 1, 1)",
            id, queue_id, run_id, resume_id.empty() ? "resume-" + queue_id : resume_id);
    }
};

}  // namespace tovik::jobs::testing
