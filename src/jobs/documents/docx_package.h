#pragma once
// The Word (DOCX) package of a tailored job document: six fixed parts, five paragraph
// styles and one bullet list, built in memory from the document's blocks, and the name
// the saved file takes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/documents/document_blocks.h"
#include "records/jobs/job_document_ref.h"
#include "support/result.h"

namespace tovik::jobs {

// The bytes of the package: one paragraph per block, its lines in one run separated by
// breaks; entries stored uncompressed, dated 1980-01-01 00:00. A failure of the archive
// writer answers the memory sentence when its memory ran out, and otherwise "The document
// could not be written. Check your free space."; an allocation of ours that fails throws
// std::bad_alloc. Any thread.
Result<std::string> build_docx_package(const std::vector<DocumentBlock>& blocks);

// "Resume" or "Cover letter", the first 64 characters of the title with everything but
// letters, digits and "-" turned into single spaces, and "v{version}":
// "Resume Senior Engineer Remote EU v3".
std::string docx_base_name(records::DocumentKind kind, std::string_view job_title, int64_t version_number);

}  // namespace tovik::jobs
