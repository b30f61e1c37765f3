#pragma once
// Exporting one reviewed version of a tailored document as a Word file in Downloads: the
// part of `export_job_document` that follows the version pin's check.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/jobs/job_document_ref.h"
#include "support/result.h"

namespace tovik::jobs {

// What the pinned version holds, as the pin's check read it.
struct ExportedVersion {
    records::DocumentKind kind = records::DocumentKind::resume;
    std::string_view status;
    std::string_view job_title;
    std::string_view rendered_html;
    int64_t version_number = 0;
};

// Refuses a version that is neither "ready" nor "approved" with "Review and approve this
// version before exporting it.", reads its blocks, builds the package in memory and saves
// it into `downloads` as "{label} {title} v{N}.docx" (or its next free copy name).
// Answers the file name without the folder; the reading and saving sentences of the
// writer pass on unchanged, and a failure leaves no file. Blocks on the disk; any thread.
Result<std::string> export_document_version(const ExportedVersion& version, const std::filesystem::path& downloads);

}  // namespace tovik::jobs
