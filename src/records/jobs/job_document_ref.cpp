/*
 * Gives the document kind its texts and the document reference its JSON keys for the generic
 * record code.
 */
#include "records/jobs/job_document_ref.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const EnumSpec& enum_spec(std::type_identity<DocumentKind>) {
    // Texts and enumerators are matched by position, so this list must keep the order of
    // `DocumentKind`.
    static const EnumSpec spec{"Kind", {"resume", "cover_letter"}};
    return spec;
}

const RecordSpec& record_spec(std::type_identity<DocumentRef>) {
    using R = DocumentRef;
    static const RecordSpec spec = make_record_spec(
        "DocumentRef",
        {
            required<&R::kind>("kind"),
            required<&R::id>("id"),
            required<&R::worker_id>("workerId"),
            required<&R::result_id>("resultId"),
            required<&R::version_number>("versionNumber"),
        });
    return spec;
}

}  // namespace tovik::records
