/*
 * Chains three steps, stored HTML to blocks, blocks to package bytes, bytes to a named file, and
 * the folder is touched only in the last.
 */
#include "jobs/documents/document_export.h"

#include "jobs/documents/docx_downloads.h"
#include "jobs/documents/docx_package.h"

namespace tovik::jobs {

Result<std::string> export_document_version(const ExportedVersion& version, const std::filesystem::path& downloads) {
    // The match is exact, so "Ready" or an empty status is refused before any HTML is parsed.
    if (version.status != "ready" && version.status != "approved")
        return fail("Review and approve this version before exporting it.");
    auto blocks = TRY(read_document_blocks(version.kind, version.rendered_html));
    std::string package = TRY(build_docx_package(blocks));
    return save_docx_to_downloads(downloads, docx_base_name(version.kind, version.job_title, version.version_number),
                                  package);
}

}  // namespace tovik::jobs
