#pragma once
// One version of one tailored job document, a résumé or a cover letter.

#include <cstdint>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// The kind of a tailored document; its texts are "resume" and "cover_letter".
enum class DocumentKind { resume, cover_letter };

// The `document` argument of `export_job_document` and `review_tailored_cover_letter`.
struct DocumentRef {
    DocumentKind kind = DocumentKind::resume;
    std::string id;
    std::string worker_id;
    std::string result_id;
    int64_t version_number = 0;
};

const EnumSpec& enum_spec(std::type_identity<DocumentKind>);
const RecordSpec& record_spec(std::type_identity<DocumentRef>);

}  // namespace tovik::records
