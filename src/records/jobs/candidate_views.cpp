/*
 * Describes how the job assistant's records map to JSON, with one static table per record type,
 * built on the first call and returned by reference. Each entry pairs a member pointer with a
 * camelCase key: renaming a C++ field breaks the build here, while changing a key string still
 * compiles and changes the JSON. Fields held in std::optional are listed with optional, the others
 * with required, and this has to stay in step with the header. Records can nest: a tailored résumé
 * holds career entries, so the form of an entry is also part of the form of a résumé.
 */
#include "records/jobs/candidate_views.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The tag argument is unnamed and carries no data; its type alone selects this overload, so code
// can ask for the table before any CandidateProfile exists.
const RecordSpec& record_spec(std::type_identity<CandidateProfile>) {
    using P = CandidateProfile;
    // C++ initialises a function-local static once, even when several threads arrive together, so
    // callers share one table and may keep the reference while the program runs. A table at file
    // scope would instead depend on the order in which source files are initialised.
    static const RecordSpec spec = make_record_spec("CandidateProfile",
                                                    {
                                                        required<&P::id>("id"),
                                                        required<&P::label>("label"),
                                                        required<&P::original_filename>("originalFilename"),
                                                        required<&P::mime_type>("mimeType"),
                                                        required<&P::byte_size>("byteSize"),
                                                        required<&P::status>("status"),
                                                        required<&P::created_at>("createdAt"),
                                                        required<&P::updated_at>("updatedAt"),
                                                    });
    return spec;
}

// A fact points to its profile by candidateProfileId. CandidateProfileFactInput has just factType
// and value, so the id, the approval and the times listed here have no field in which a client
// could send them with that input.
const RecordSpec& record_spec(std::type_identity<CandidateProfileFact>) {
    using F = CandidateProfileFact;
    // approved is a plain bool that starts as false. Listing it as required keeps a missing key
    // from passing for a fact that is known to be unapproved.
    static const RecordSpec spec = make_record_spec("CandidateProfileFact",
                                                    {
                                                        required<&F::id>("id"),
                                                        required<&F::candidate_profile_id>("candidateProfileId"),
                                                        required<&F::fact_type>("factType"),
                                                        required<&F::value>("value"),
                                                        required<&F::approved>("approved"),
                                                        required<&F::created_at>("createdAt"),
                                                        required<&F::updated_at>("updatedAt"),
                                                    });
    return spec;
}

// startDate and endDate are texts while createdAt and updatedAt are integers, so the two kinds
// cannot be compared or sorted together without a conversion.
const RecordSpec& record_spec(std::type_identity<CandidateCareerEntry>) {
    using E = CandidateCareerEntry;
    // highlights and skills are required but may be empty lists, so an entry without skills has an
    // empty list under the key rather than no key. The optional texts are independent of each
    // other: an entry can have a startDate and no endDate, and a reader has to handle that case.
    static const RecordSpec spec = make_record_spec("CandidateCareerEntry",
                                                    {
                                                        required<&E::id>("id"),
                                                        required<&E::candidate_profile_id>("candidateProfileId"),
                                                        required<&E::entry_type>("entryType"),
                                                        required<&E::title>("title"),
                                                        optional<&E::organization>("organization"),
                                                        optional<&E::location>("location"),
                                                        optional<&E::start_date>("startDate"),
                                                        optional<&E::end_date>("endDate"),
                                                        optional<&E::summary>("summary"),
                                                        required<&E::highlights>("highlights"),
                                                        required<&E::skills>("skills"),
                                                        required<&E::approved>("approved"),
                                                        required<&E::position>("position"),
                                                        required<&E::created_at>("createdAt"),
                                                        required<&E::updated_at>("updatedAt"),
                                                    });
    return spec;
}

// Takes ten of the fifteen keys of CandidateCareerEntry. The profile id is given once by
// SaveCandidateCareerEntriesInput, and approved, position and the two times have no field here, so
// an edited entry that comes back cannot set them through this record. Adding one of them would
// give the client control over it.
const RecordSpec& record_spec(std::type_identity<CandidateCareerEntryInput>) {
    using I = CandidateCareerEntryInput;
    // This is the one table in the file with an optional id. A missing id marks a new entry, so
    // making it required would leave no way to add one.
    static const RecordSpec spec = make_record_spec("CandidateCareerEntryInput",
                                                    {
                                                        optional<&I::id>("id"),
                                                        required<&I::entry_type>("entryType"),
                                                        required<&I::title>("title"),
                                                        optional<&I::organization>("organization"),
                                                        optional<&I::location>("location"),
                                                        optional<&I::start_date>("startDate"),
                                                        optional<&I::end_date>("endDate"),
                                                        optional<&I::summary>("summary"),
                                                        required<&I::highlights>("highlights"),
                                                        required<&I::skills>("skills"),
                                                    });
    return spec;
}

// The ids lead from a résumé to its worker, run, job result and candidate profile. The job title
// is held beside them as text, so it can be shown without looking up the result. validation is
// free-form JSON whose inner shape this table does not describe, whereas the elements of
// selectedEntries have the fixed form of CandidateCareerEntry.
const RecordSpec& record_spec(std::type_identity<TailoredResume>) {
    using T = TailoredResume;
    // aiRequestId, providerId and modelId are optional one by one. The table does not tie them
    // together, so a reader has to test each before use and cannot infer one from another.
    // generationOrigin is required and tells how the résumé came about even when all three are
    // missing.
    static const RecordSpec spec = make_record_spec("TailoredResume",
                                                    {
                                                        required<&T::id>("id"),
                                                        required<&T::worker_id>("workerId"),
                                                        required<&T::worker_run_id>("workerRunId"),
                                                        required<&T::result_id>("resultId"),
                                                        required<&T::candidate_profile_id>("candidateProfileId"),
                                                        required<&T::job_title>("jobTitle"),
                                                        optional<&T::job_url>("jobUrl"),
                                                        required<&T::status>("status"),
                                                        required<&T::approval_policy>("approvalPolicy"),
                                                        required<&T::generation_origin>("generationOrigin"),
                                                        optional<&T::ai_request_id>("aiRequestId"),
                                                        optional<&T::provider_id>("providerId"),
                                                        optional<&T::model_id>("modelId"),
                                                        required<&T::version_number>("versionNumber"),
                                                        required<&T::validation>("validation"),
                                                        required<&T::source_refs>("sourceRefs"),
                                                        required<&T::selected_entries>("selectedEntries"),
                                                        required<&T::selection_notes>("selectionNotes"),
                                                        required<&T::rendered_html>("renderedHtml"),
                                                        required<&T::created_at>("createdAt"),
                                                        required<&T::updated_at>("updatedAt"),
                                                    });
    return spec;
}

// Differs from the résumé table by one added key, company, and by two that it lacks,
// selectedEntries and selectionNotes. The other nineteen keys are repeated rather than shared, so
// a change meant for both kinds of document has to be made in both tables.
const RecordSpec& record_spec(std::type_identity<TailoredCoverLetter>) {
    using T = TailoredCoverLetter;
    // versionNumber belongs with id: a DocumentVersionPin names one document by this pair, so
    // dropping either key here would leave a client unable to build the pin.
    static const RecordSpec spec = make_record_spec("TailoredCoverLetter",
                                                    {
                                                        required<&T::id>("id"),
                                                        required<&T::worker_id>("workerId"),
                                                        required<&T::worker_run_id>("workerRunId"),
                                                        required<&T::result_id>("resultId"),
                                                        required<&T::candidate_profile_id>("candidateProfileId"),
                                                        required<&T::job_title>("jobTitle"),
                                                        optional<&T::company>("company"),
                                                        optional<&T::job_url>("jobUrl"),
                                                        required<&T::status>("status"),
                                                        required<&T::approval_policy>("approvalPolicy"),
                                                        required<&T::generation_origin>("generationOrigin"),
                                                        optional<&T::ai_request_id>("aiRequestId"),
                                                        optional<&T::provider_id>("providerId"),
                                                        optional<&T::model_id>("modelId"),
                                                        required<&T::version_number>("versionNumber"),
                                                        required<&T::validation>("validation"),
                                                        required<&T::source_refs>("sourceRefs"),
                                                        required<&T::rendered_html>("renderedHtml"),
                                                        required<&T::created_at>("createdAt"),
                                                        required<&T::updated_at>("updatedAt"),
                                                    });
    return spec;
}

// The queue item refers to its tailored documents by id and does not contain them. Both ids are
// optional and independent, so an item may have a résumé, a cover letter, both or neither, and a
// reader has to check each one separately.
const RecordSpec& record_spec(std::type_identity<JobQueueItem>) {
    using J = JobQueueItem;
    // canonicalJobUrl is required here although jobUrl is optional in the tailored documents, so
    // code that copies a URL from a document into a queue item has to deal with a missing one
    // first. informationNote and lastError are separate: the absence of one says nothing about the
    // other.
    static const RecordSpec spec = make_record_spec("JobQueueItem",
                                                    {
                                                        required<&J::id>("id"),
                                                        required<&J::worker_id>("workerId"),
                                                        required<&J::worker_run_id>("workerRunId"),
                                                        required<&J::result_id>("resultId"),
                                                        required<&J::canonical_job_url>("canonicalJobUrl"),
                                                        required<&J::status>("status"),
                                                        required<&J::position>("position"),
                                                        required<&J::job_title>("jobTitle"),
                                                        optional<&J::company>("company"),
                                                        optional<&J::full_description>("fullDescription"),
                                                        required<&J::connector_id>("connectorId"),
                                                        required<&J::connector_mode>("connectorMode"),
                                                        optional<&J::tailored_resume_id>("tailoredResumeId"),
                                                        optional<&J::tailored_cover_letter_id>("tailoredCoverLetterId"),
                                                        required<&J::attempt_count>("attemptCount"),
                                                        optional<&J::information_note>("informationNote"),
                                                        optional<&J::last_error>("lastError"),
                                                        required<&J::created_at>("createdAt"),
                                                        required<&J::updated_at>("updatedAt"),
                                                    });
    return spec;
}

// Progress is given by two counts: with a totalCount of 5 and a completedCount of 2, three items
// remain. The table maps each number by itself and does not relate them, so whoever fills the
// record has to keep them consistent.
const RecordSpec& record_spec(std::type_identity<JobApplicationBatch>) {
    using B = JobApplicationBatch;
    // currentQueueItemId is optional, so a batch can be described while no item is current. The
    // run key is originatingRunId, not workerRunId as in the queue and document tables, so code
    // shared between these records cannot look up the run under one key.
    static const RecordSpec spec = make_record_spec("JobApplicationBatch",
                                                    {
                                                        required<&B::id>("id"),
                                                        required<&B::worker_id>("workerId"),
                                                        required<&B::originating_run_id>("originatingRunId"),
                                                        required<&B::status>("status"),
                                                        required<&B::total_count>("totalCount"),
                                                        required<&B::completed_count>("completedCount"),
                                                        optional<&B::current_queue_item_id>("currentQueueItemId"),
                                                        required<&B::created_at>("createdAt"),
                                                        required<&B::updated_at>("updatedAt"),
                                                    });
    return spec;
}

}  // namespace tovik::records
