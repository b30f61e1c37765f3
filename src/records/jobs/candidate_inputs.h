#pragma once
// The inputs of the job assistant's commands: an imported résumé file, the career library
// and profile facts of a candidate, and the requests about one job result (tailored
// documents, their review, the reviewed versions to apply with, and the outcome of a
// guided application). They skip keys they do not declare and map JSON to records only.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/jobs/candidate_views.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

struct CandidateProfileImportInput {
    std::optional<std::string> label;
    std::string original_filename;
    std::string mime_type;    // empty when the page has none
    std::string data_base64;  // standard base64, decoded by the command
};

struct SaveCandidateCareerEntriesInput {
    std::string candidate_profile_id;
    std::vector<CandidateCareerEntryInput> entries;
};

struct CandidateProfileFactInput {
    std::string fact_type;
    std::string value;
};

struct SaveCandidateProfileFactsInput {
    std::string candidate_profile_id;
    std::vector<CandidateProfileFactInput> facts;
};

// The candidate part of a new job-search worker: the same form as the facts input, read
// under its own name.
struct CandidateSetup {
    std::string candidate_profile_id;
    std::vector<CandidateProfileFactInput> facts;
};

struct PrepareTailoredResumeInput {
    std::string worker_id;
    std::string result_id;
};

struct PrepareTailoredCoverLetterInput {
    std::string worker_id;
    std::string result_id;
};

struct ReviewTailoredResumeInput {
    std::string id;
    int64_t version_number = 0;
    std::string action;
};

// One reviewed tailored document at one version; read as "VersionPin" (the task-call pin
// of the same name has three fields).
struct DocumentVersionPin {
    std::string id;
    int64_t version_number = 0;
};

struct UpdateGuidedApplicationInput {
    std::string worker_id;
    std::string queue_item_id;
    std::optional<std::string> information_note;
    std::string action;
};

const RecordSpec& record_spec(std::type_identity<CandidateProfileImportInput>);
const RecordSpec& record_spec(std::type_identity<SaveCandidateCareerEntriesInput>);
const RecordSpec& record_spec(std::type_identity<CandidateProfileFactInput>);
const RecordSpec& record_spec(std::type_identity<SaveCandidateProfileFactsInput>);
const RecordSpec& record_spec(std::type_identity<CandidateSetup>);
const RecordSpec& record_spec(std::type_identity<PrepareTailoredResumeInput>);
const RecordSpec& record_spec(std::type_identity<PrepareTailoredCoverLetterInput>);
const RecordSpec& record_spec(std::type_identity<ReviewTailoredResumeInput>);
const RecordSpec& record_spec(std::type_identity<DocumentVersionPin>);
const RecordSpec& record_spec(std::type_identity<UpdateGuidedApplicationInput>);

}  // namespace tovik::records
