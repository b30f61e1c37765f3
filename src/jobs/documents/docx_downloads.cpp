#include "jobs/documents/docx_downloads.h"

#include "platform/pending_file.h"

namespace tovik::jobs {

Result<std::string> save_docx_to_downloads(const std::filesystem::path& folder, std::string_view base_name,
                                           std::string_view package,
                                           const std::function<void(DocxSaveStage)>& observe) {
    auto stage = [&](DocxSaveStage reached) {
        if (observe)
            observe(reached);
    };
    // As the other exports into Downloads: the file is named only once whole, so not even a
    // hidden temporary name outlives a process killed half way.
    auto file = platform::PendingFile::create_unnamed_in(folder);
    if (!file)
        return fail("Could not open your Downloads folder.");
    stage(DocxSaveStage::created);
    if (!file->write(package) || !file->sync())
        return fail(std::string(k_document_not_written_text));
    stage(DocxSaveStage::written);
    auto name = file->publish_as_first_free(
        [&](int copy) {
            std::string name(base_name);
            if (copy > 1)
                name += " (" + std::to_string(copy) + ")";
            return name + ".docx";
        },
        999);
    if (!name)
        return fail("The document could not be saved to Downloads.");
    if (!*name)
        return fail("Too many copies of this document are already in Downloads.");
    return std::move(**name);
}

}  // namespace tovik::jobs
