/*
 * Maps the JSON keys of the job assistant's command inputs to C++ fields, with one static table
 * per record type. A std::type_identity tag picks the overload, so a caller names the type without
 * building a record. The tables judge no meaning: an action or a fact type passes through as a
 * plain string.
 */
#include "records/jobs/candidate_inputs.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The MIME type key is required even when the page knows none; it then carries an empty text. Only
// the label can be missing.
const RecordSpec& record_spec(std::type_identity<CandidateProfileImportInput>) {
    using R = CandidateProfileImportInput;
    static const RecordSpec spec = make_record_spec(
        "CandidateProfileImportInput",
        {
            optional<&R::label>("label"),
            required<&R::original_filename>("originalFilename"),
            required<&R::mime_type>("mimeType"),
            required<&R::data_base64>("dataBase64"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<SaveCandidateCareerEntriesInput>) {
    using R = SaveCandidateCareerEntriesInput;
    // The profile id stands once beside the list, since the entries themselves have no field for
    // it.
    static const RecordSpec spec = make_record_spec(
        "SaveCandidateCareerEntriesInput",
        {required<&R::candidate_profile_id>("candidateProfileId"), required<&R::entries>("entries")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CandidateProfileFactInput>) {
    using R = CandidateProfileFactInput;
    static const RecordSpec spec = make_record_spec(
        "CandidateProfileFactInput", {required<&R::fact_type>("factType"), required<&R::value>("value")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<SaveCandidateProfileFactsInput>) {
    using R = SaveCandidateProfileFactsInput;
    static const RecordSpec spec = make_record_spec(
        "SaveCandidateProfileFactsInput",
        {required<&R::candidate_profile_id>("candidateProfileId"), required<&R::facts>("facts")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<CandidateSetup>) {
    using R = CandidateSetup;
    // Has the same keys as SaveCandidateProfileFactsInput, so a change to the shared form has to
    // be made in both tables.
    static const RecordSpec spec = make_record_spec(
        "CandidateSetup",
        {required<&R::candidate_profile_id>("candidateProfileId"), required<&R::facts>("facts")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<PrepareTailoredResumeInput>) {
    using R = PrepareTailoredResumeInput;
    // The keys equal those of the cover letter input below; the type asked for, not the JSON,
    // tells which document is meant.
    static const RecordSpec spec = make_record_spec(
        "PrepareTailoredResumeInput", {required<&R::worker_id>("workerId"), required<&R::result_id>("resultId")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<PrepareTailoredCoverLetterInput>) {
    using R = PrepareTailoredCoverLetterInput;
    static const RecordSpec spec = make_record_spec(
        "PrepareTailoredCoverLetterInput",
        {required<&R::worker_id>("workerId"), required<&R::result_id>("resultId")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ReviewTailoredResumeInput>) {
    using R = ReviewTailoredResumeInput;
    static const RecordSpec spec = make_record_spec(
        "ReviewTailoredResumeInput",
        {
            required<&R::id>("id"),
            required<&R::version_number>("versionNumber"),
            required<&R::action>("action"),
        });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<DocumentVersionPin>) {
    using R = DocumentVersionPin;
    // The name is a separate string, so renaming the struct leaves it as it is.
    static const RecordSpec spec =
        make_record_spec("VersionPin", {required<&R::id>("id"), required<&R::version_number>("versionNumber")});
    return spec;
}

const RecordSpec& record_spec(std::type_identity<UpdateGuidedApplicationInput>) {
    using R = UpdateGuidedApplicationInput;
    // The note can be missing whatever the action is; the table sets no rule between the two.
    static const RecordSpec spec = make_record_spec(
        "UpdateGuidedApplicationInput",
        {
            required<&R::worker_id>("workerId"),
            required<&R::queue_item_id>("queueItemId"),
            optional<&R::information_note>("informationNote"),
            required<&R::action>("action"),
        });
    return spec;
}

}  // namespace tovik::records
