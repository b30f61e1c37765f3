#pragma once
// The tables of the job application assistant, created in four groups at their places
// in the upgrade list: candidate profiles and tailored résumés; the application queue
// and attempts; guided-apply batches; tailored cover letters.

#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::jobs {

// candidate_profiles, worker_candidate_profiles, candidate_profile_facts,
// candidate_career_entries, tailored_resumes and tailored_resume_versions with their
// indexes. Profiles referred to by a worker, résumé or letter cannot be deleted.
std::string_view candidate_tables_ddl();
// job_application_queue and job_application_attempts with their indexes.
std::string_view queue_tables_ddl();
// job_application_batches and job_application_batch_items with their indexes.
std::string_view batch_tables_ddl();
// tailored_cover_letters and tailored_cover_letter_versions with their indexes.
std::string_view cover_letter_tables_ddl();

// Reopens as 'paused' every completed batch that still has an item needing information.
Result<> reopen_batches_needing_information(store::Database& connection);

}  // namespace tovik::jobs
