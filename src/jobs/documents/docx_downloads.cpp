#include "jobs/documents/docx_downloads.h"

#include <cerrno>

#include "platform/os_error.h"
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
        return fail("The document could not be written. Check your free space.");
    stage(DocxSaveStage::written);
    // The pending file reports the system's own text; an existing name is the one failure
    // that moves on to the next copy number.
    const std::string exists = platform::os_error_text(EEXIST);
    for (int copy = 1; copy <= 999; ++copy) {
        std::string name(base_name);
        if (copy > 1)
            name += " (" + std::to_string(copy) + ")";
        name += ".docx";
        auto published = file->publish_as(name);
        if (published)
            return name;
        if (published.error() != exists)
            return fail("The document could not be saved to Downloads.");
    }
    return fail("Too many copies of this document are already in Downloads.");
}

}  // namespace tovik::jobs
