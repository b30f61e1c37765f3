/*
 * Supplies the tables of the job application feature as blocks of SQL text, plus one statement
 * that repairs stored batches. The blocks build on each other: queue rows refer to tailored
 * resumes, batches to queue rows, and letters to candidate profiles, while workers, worker_runs
 * and worker_results have to exist besides them. A block holds several statements, so it needs a
 * call that runs them all, since preparing it in SQLite compiles just the first. IF NOT EXISTS
 * makes a block repeatable, but an edited column does not reach a table that already exists. The
 * ON DELETE rules act only on connections with foreign keys switched on.
 */
#include "jobs/schema.h"

namespace tovik::jobs {

// The unique content_hash keeps the same file content from being stored as two profiles. The
// binding table has worker_id as its key, so a worker has one profile at a time, while several
// workers may share one. RESTRICT stops the deletion of a profile that a worker or a tailored
// resume still uses; once nothing holds it, its facts and career entries go with it.
std::string_view candidate_tables_ddl() {
    // A resume is unique per worker, result and profile, so binding a second profile leads to a
    // second row for the same job and leaves the first alone. Version numbers are unique within a
    // resume, and the descending index finds the newest without a sort. current_version_id has no
    // REFERENCES clause, so the database does not check that it names a stored version; keeping it
    // right is up to the code that writes it.
    return R"sql(
CREATE TABLE IF NOT EXISTS candidate_profiles (
    id TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    original_filename TEXT NOT NULL,
    mime_type TEXT NOT NULL,
    stored_path TEXT NOT NULL,
    content_hash TEXT NOT NULL UNIQUE,
    byte_size INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'approved',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS worker_candidate_profiles (
    worker_id TEXT PRIMARY KEY REFERENCES workers(id) ON DELETE CASCADE,
    candidate_profile_id TEXT NOT NULL REFERENCES candidate_profiles(id) ON DELETE RESTRICT,
    approved_at INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_worker_candidate_profile ON worker_candidate_profiles(candidate_profile_id);
CREATE TABLE IF NOT EXISTS candidate_profile_facts (
    id TEXT PRIMARY KEY,
    candidate_profile_id TEXT NOT NULL REFERENCES candidate_profiles(id) ON DELETE CASCADE,
    fact_type TEXT NOT NULL,
    value TEXT NOT NULL,
    approved INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (candidate_profile_id, fact_type, value)
);
CREATE INDEX IF NOT EXISTS idx_candidate_profile_facts ON candidate_profile_facts(candidate_profile_id, fact_type);
CREATE TABLE IF NOT EXISTS candidate_career_entries (
    id TEXT PRIMARY KEY,
    candidate_profile_id TEXT NOT NULL REFERENCES candidate_profiles(id) ON DELETE CASCADE,
    entry_type TEXT NOT NULL,
    title TEXT NOT NULL,
    organization TEXT,
    location TEXT,
    start_date TEXT,
    end_date TEXT,
    summary TEXT,
    highlights_json TEXT NOT NULL DEFAULT '[]',
    skills_json TEXT NOT NULL DEFAULT '[]',
    approved INTEGER NOT NULL DEFAULT 1,
    position INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_candidate_career_entries ON candidate_career_entries(candidate_profile_id, position, id);
CREATE TABLE IF NOT EXISTS tailored_resumes (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    worker_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    result_id TEXT NOT NULL REFERENCES worker_results(id) ON DELETE CASCADE,
    candidate_profile_id TEXT NOT NULL REFERENCES candidate_profiles(id) ON DELETE RESTRICT,
    job_title TEXT NOT NULL,
    job_url TEXT,
    status TEXT NOT NULL DEFAULT 'ready',
    approval_policy TEXT NOT NULL DEFAULT 'automatic_with_guardrails',
    current_version_id TEXT,
    selected_entry_ids_json TEXT NOT NULL,
    selection_notes_json TEXT NOT NULL,
    rendered_html TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (worker_id, result_id, candidate_profile_id)
);
CREATE INDEX IF NOT EXISTS idx_tailored_resumes_result ON tailored_resumes(result_id, updated_at DESC);
CREATE TABLE IF NOT EXISTS tailored_resume_versions (
    id TEXT PRIMARY KEY,
    tailored_resume_id TEXT NOT NULL REFERENCES tailored_resumes(id) ON DELETE CASCADE,
    version_number INTEGER NOT NULL,
    origin TEXT NOT NULL,
    ai_request_id TEXT,
    provider_id TEXT,
    model_id TEXT,
    resume_json TEXT NOT NULL,
    rendered_html TEXT NOT NULL,
    source_refs_json TEXT NOT NULL DEFAULT '[]',
    validation_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    UNIQUE (tailored_resume_id, version_number)
);
CREATE INDEX IF NOT EXISTS idx_tailored_resume_versions_resume
    ON tailored_resume_versions(tailored_resume_id, version_number DESC);
)sql";
}

// UNIQUE (worker_id, result_id) is the conflict target of the upsert in prepare_reviewed_job, and
// without it that statement fails. The name of the browse index is part of the page query through
// INDEXED BY, and its column order matches that query's ORDER BY, so neither can change here
// alone.
std::string_view queue_tables_ddl() {
    // Queue rows and attempts treat a deleted resume differently: the queue row survives with a
    // null resume, whereas an attempt blocks the deletion, so the record of what was used stays
    // whole. An item has one attempt per resume; a second insert with the same pair hits the
    // UNIQUE rule. The profile snapshot has no default, so an insert of an attempt has to supply
    // it.
    return R"sql(
CREATE TABLE IF NOT EXISTS job_application_queue (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    worker_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    result_id TEXT NOT NULL REFERENCES worker_results(id) ON DELETE CASCADE,
    canonical_job_url TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'queued',
    position INTEGER NOT NULL,
    job_title TEXT NOT NULL,
    company TEXT,
    full_description TEXT,
    detail_source TEXT,
    detail_captured_at INTEGER,
    tailored_resume_id TEXT REFERENCES tailored_resumes(id) ON DELETE SET NULL,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (worker_id, result_id)
);
CREATE INDEX IF NOT EXISTS idx_job_application_queue_run ON job_application_queue(worker_run_id, position, id);
CREATE INDEX IF NOT EXISTS idx_job_application_queue_browse
    ON job_application_queue(worker_id, created_at DESC, position, id);
CREATE INDEX IF NOT EXISTS idx_job_application_queue_status
    ON job_application_queue(worker_id, status, updated_at DESC);
CREATE TABLE IF NOT EXISTS job_application_attempts (
    id TEXT PRIMARY KEY,
    queue_item_id TEXT NOT NULL REFERENCES job_application_queue(id) ON DELETE CASCADE,
    worker_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    tailored_resume_id TEXT NOT NULL REFERENCES tailored_resumes(id) ON DELETE RESTRICT,
    status TEXT NOT NULL DEFAULT 'ready_to_fill',
    approved_profile_snapshot_json TEXT NOT NULL,
    discovered_fields_json TEXT NOT NULL DEFAULT '[]',
    resolved_fields_json TEXT NOT NULL DEFAULT '{}',
    missing_fields_json TEXT NOT NULL DEFAULT '[]',
    submission_policy TEXT NOT NULL DEFAULT 'ask_first',
    submission_fingerprint TEXT,
    confirmation_json TEXT,
    last_error TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (queue_item_id, tailored_resume_id)
);
CREATE INDEX IF NOT EXISTS idx_job_application_attempts_run
    ON job_application_attempts(worker_run_id, created_at, id);
)sql";
}

// One batch exists per worker and originating run, and a queue item appears once in a batch.
// Deleting a queue item removes its batch items and, if it was the current one, clears
// current_queue_item_id, so the batch itself stays. The two counts are plain stored numbers that
// these tables do not recompute: a total_count of 5 still reads 5 after one item has gone.
std::string_view batch_tables_ddl() {
    // The index on queue_item_id suits the page query, which looks for batch items by queue item
    // for each row it returns. The other index gives the items of one batch and status in position
    // order, with id settling equal positions.
    return R"sql(
CREATE TABLE IF NOT EXISTS job_application_batches (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    originating_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    status TEXT NOT NULL DEFAULT 'ready',
    total_count INTEGER NOT NULL DEFAULT 0,
    completed_count INTEGER NOT NULL DEFAULT 0,
    current_queue_item_id TEXT REFERENCES job_application_queue(id) ON DELETE SET NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    completed_at INTEGER,
    UNIQUE (worker_id, originating_run_id)
);
CREATE TABLE IF NOT EXISTS job_application_batch_items (
    id TEXT PRIMARY KEY,
    batch_id TEXT NOT NULL REFERENCES job_application_batches(id) ON DELETE CASCADE,
    queue_item_id TEXT NOT NULL REFERENCES job_application_queue(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'ready',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (batch_id, queue_item_id)
);
CREATE INDEX IF NOT EXISTS idx_job_application_batch_item_queue ON job_application_batch_items(queue_item_id);
CREATE INDEX IF NOT EXISTS idx_job_application_batch_items_order
    ON job_application_batch_items(batch_id, status, position, id);
)sql";
}

// Mirrors the resume tables: one letter per worker, result and profile, with numbered versions
// that are deleted along with it. That uniqueness is what lets find_job_cover_letter_id expect a
// single row once it has joined the worker's bound profile. As with resumes, a letter keeps its
// profile from being deleted, and current_version_id is not checked by the database.
std::string_view cover_letter_tables_ddl() {
    return R"sql(
CREATE TABLE IF NOT EXISTS tailored_cover_letters (
    id TEXT PRIMARY KEY,
    worker_id TEXT NOT NULL REFERENCES workers(id) ON DELETE CASCADE,
    worker_run_id TEXT NOT NULL REFERENCES worker_runs(id) ON DELETE CASCADE,
    result_id TEXT NOT NULL REFERENCES worker_results(id) ON DELETE CASCADE,
    candidate_profile_id TEXT NOT NULL REFERENCES candidate_profiles(id) ON DELETE RESTRICT,
    job_title TEXT NOT NULL,
    company TEXT,
    job_url TEXT,
    status TEXT NOT NULL DEFAULT 'ready',
    approval_policy TEXT NOT NULL DEFAULT 'automatic_with_guardrails',
    current_version_id TEXT,
    rendered_html TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (worker_id, result_id, candidate_profile_id)
);
CREATE INDEX IF NOT EXISTS idx_tailored_cover_letters_result ON tailored_cover_letters(result_id, updated_at DESC);
CREATE TABLE IF NOT EXISTS tailored_cover_letter_versions (
    id TEXT PRIMARY KEY,
    tailored_cover_letter_id TEXT NOT NULL REFERENCES tailored_cover_letters(id) ON DELETE CASCADE,
    version_number INTEGER NOT NULL,
    origin TEXT NOT NULL,
    ai_request_id TEXT,
    provider_id TEXT,
    model_id TEXT,
    letter_json TEXT NOT NULL,
    rendered_html TEXT NOT NULL,
    source_refs_json TEXT NOT NULL DEFAULT '[]',
    validation_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    UNIQUE (tailored_cover_letter_id, version_number)
);
CREATE INDEX IF NOT EXISTS idx_tailored_cover_letter_versions_letter
    ON tailored_cover_letter_versions(tailored_cover_letter_id, version_number DESC);
)sql";
}

// Moves completed batches that still hold an item waiting for information back to "paused", one of
// the batch statuses the page query accepts for can_resume. A batch of five with one such item is
// reopened; one without such an item stays completed. Running it again changes nothing further,
// because the reopened batches no longer have the status it looks for.
Result<> reopen_batches_needing_information(store::Database& connection) {
    // The finish time and the current item are cleared in the same statement as the status, so no
    // reader sees a paused batch that still carries them. The subquery names the outer table in
    // full to tie the items to the batch being updated; without that condition, one waiting item
    // anywhere would reopen every completed batch. The counts and updated_at are left as they
    // were.
    return connection.execute(
        "UPDATE job_application_batches SET status='paused',completed_at=NULL,"
        "current_queue_item_id=NULL WHERE status='completed' AND EXISTS(SELECT 1 FROM "
        "job_application_batch_items item WHERE item.batch_id=job_application_batches.id "
        "AND item.status='needs_information')");
}

}  // namespace tovik::jobs
