#include "jobs/documents/docx_downloads.h"

#include "platform/pending_file.h"

namespace tovik::jobs {

namespace {

// The export's own sentence for a failure of the file, except for memory that ran out,
// which says nothing of the folder or the disk and answers as itself.
Failure file_failure(const Error& cause, std::string_view sentence) {
    return cause.is(ErrorKind::out_of_memory) ? fail(cause) : fail(std::string(sentence));
}

}  // namespace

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
        return file_failure(file.error(), "Could not open your Downloads folder.");
    stage(DocxSaveStage::created);
    Result<> written = file->write(package);
    if (written)
        written = file->sync();
    if (!written)
        return file_failure(written.error(), k_document_not_written_text);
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
        return file_failure(name.error(), "The document could not be saved to Downloads.");
    if (!*name)
        return fail("Too many copies of this document are already in Downloads.");
    return std::move(**name);
}

}  // namespace tovik::jobs
