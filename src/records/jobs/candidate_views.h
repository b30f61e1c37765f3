/*
 * Plain value records that own their data and hold no logic; copying one copies its texts and
 * lists. They refer to each other by id strings, except that a résumé holds whole career entries,
 * which is why CandidateCareerEntry is declared before TailoredResume. The record_spec functions
 * at the end give the JSON form, so a new field also needs an entry in its table.
 */
#pragma once
// The job-application assistant's records as the user interface sees them: candidate
// profiles with their facts and career library, tailored résumés and cover letters, the
// application queue and its batches; and the input in which career entries come back.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct CandidateProfile {
    std::string id;
    std::string label;
    std::string original_filename;  // "Entered manually" for a typed-in profile
    std::string mime_type;
    // Starts at 0 because a plain int64_t would otherwise be indeterminate in a
    // default-initialised record; the other numbers here follow the same rule.
    int64_t byte_size = 0;
    std::string status;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

struct CandidateProfileFact {
    std::string id;
    std::string candidate_profile_id;
    std::string fact_type;  // "role", "skill", "certification", ...
    std::string value;
    // False until code sets it, so a freshly built fact does not count as approved.
    bool approved = false;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

struct CandidateCareerEntry {
    std::string id;
    std::string candidate_profile_id;
    std::string entry_type;
    std::string title;
    // Test each of these optionals before use: dereferencing an empty std::optional is undefined
    // behaviour.
    std::optional<std::string> organization;
    std::optional<std::string> location;
    std::optional<std::string> start_date;
    std::optional<std::string> end_date;
    std::optional<std::string> summary;
    std::vector<std::string> highlights;  // empty when the stored text is not a list of texts
    std::vector<std::string> skills;
    bool approved = false;
    // Nothing in the record makes positions unique, so a sort by position alone leaves the order
    // of equal ones open.
    int64_t position = 0;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

// One career entry as the user interface sends it back.
struct CandidateCareerEntryInput {
    std::optional<std::string> id;  // none for a new entry
    std::string entry_type;
    std::string title;
    std::optional<std::string> organization;
    std::optional<std::string> location;
    std::optional<std::string> start_date;
    std::optional<std::string> end_date;
    std::optional<std::string> summary;
    std::vector<std::string> highlights;
    std::vector<std::string> skills;
};

struct TailoredResume {
    std::string id;
    std::string worker_id;
    std::string worker_run_id;
    std::string result_id;
    std::string candidate_profile_id;
    std::string job_title;
    std::optional<std::string> job_url;
    std::string status;
    std::string approval_policy;
    std::string generation_origin;  // "legacy_deterministic" without versions
    std::optional<std::string> ai_request_id;
    std::optional<std::string> provider_id;
    std::optional<std::string> model_id;
    int64_t version_number = 0;
    // Starts as JSON null. Check its kind before reading keys, because at with a key throws on
    // anything but an object.
    nlohmann::json validation;
    std::vector<std::string> source_refs;
    // Whole entries, not ids, so editing another copy of an entry does not change a résumé already
    // in memory.
    std::vector<CandidateCareerEntry> selected_entries;
    std::vector<std::string> selection_notes;
    std::string rendered_html;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

struct TailoredCoverLetter {
    std::string id;
    std::string worker_id;
    std::string worker_run_id;
    std::string result_id;
    std::string candidate_profile_id;
    std::string job_title;
    std::optional<std::string> company;
    std::optional<std::string> job_url;
    std::string status;
    std::string approval_policy;
    std::string generation_origin;
    std::optional<std::string> ai_request_id;
    std::optional<std::string> provider_id;
    std::optional<std::string> model_id;
    int64_t version_number = 0;
    nlohmann::json validation;
    std::vector<std::string> source_refs;
    std::string rendered_html;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

struct JobQueueItem {
    std::string id;
    std::string worker_id;
    std::string worker_run_id;
    std::string result_id;
    std::string canonical_job_url;
    std::string status;
    int64_t position = 0;
    std::string job_title;
    std::optional<std::string> company;
    std::optional<std::string> full_description;
    std::string connector_id;
    std::string connector_mode;
    // Holds just the id; the document has to be looked up separately, and the same goes for the
    // cover letter.
    std::optional<std::string> tailored_resume_id;
    std::optional<std::string> tailored_cover_letter_id;
    int64_t attempt_count = 0;
    std::optional<std::string> information_note;
    std::optional<std::string> last_error;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

struct JobApplicationBatch {
    std::string id;
    std::string worker_id;
    std::string originating_run_id;
    std::string status;
    int64_t total_count = 0;
    int64_t completed_count = 0;
    // Empty when no item is current, so it cannot be used as a key without a test.
    std::optional<std::string> current_queue_item_id;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

// The tag types do not convert into one another, so asking for a record without its own overload
// fails to compile instead of returning the table of a similar record.
const RecordSpec& record_spec(std::type_identity<CandidateProfile>);
const RecordSpec& record_spec(std::type_identity<CandidateProfileFact>);
const RecordSpec& record_spec(std::type_identity<CandidateCareerEntry>);
const RecordSpec& record_spec(std::type_identity<CandidateCareerEntryInput>);
const RecordSpec& record_spec(std::type_identity<TailoredResume>);
const RecordSpec& record_spec(std::type_identity<TailoredCoverLetter>);
const RecordSpec& record_spec(std::type_identity<JobQueueItem>);
const RecordSpec& record_spec(std::type_identity<JobApplicationBatch>);

}  // namespace tovik::records
