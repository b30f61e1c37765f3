/*
 * Saves a package by filling an unnamed file in the target folder and giving it a name as the last
 * step. Writing, flushing and syncing must all succeed before the name is published, and each
 * failure returns at once with a message for the user. The observer hears of a stage only after it
 * is complete.
 */
#include "library/export_files.h"

#include <string>
#include <system_error>

#include "platform/pending_file.h"
#include "store/time_and_ids/ids.h"

namespace tovik::library {

namespace {

constexpr int k_name_attempts = 100;
constexpr const char* k_cannot_save = "Tovik could not save this task package to Downloads.";
constexpr const char* k_cannot_finish =
    "Tovik could not finish saving this task package. Check the available disk space.";

}  // namespace

Result<std::filesystem::path> write_export_file(const std::filesystem::path& folder, std::string_view contents,
                                                std::string_view file_name,
                                                const std::function<void(ExportStage)>& observe) {
    auto stage = [&](ExportStage reached) {
        if (observe)
            observe(reached);
    };
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        return fail("Tovik could not open your Downloads folder.");

    Result<platform::PendingFile> created = platform::PendingFile::create_unnamed_in(folder);
    if (!created)
        return fail(k_cannot_save);
    platform::PendingFile file = std::move(*created);
    stage(ExportStage::created);
    // Flushed here because the sync below must cover all the bytes written.
    if (!file.write(contents) || !file.flush())
        return fail(k_cannot_finish);
    stage(ExportStage::written);
    if (!file.sync())
        return fail(k_cannot_finish);
    stage(ExportStage::synced);

    // A name taken by an earlier export, another process or any other file is never
    // replaced: a fresh id is tried.
    auto name = file.publish_as_first_free(
        [&](int) { return store::new_id("task-package") + "." + std::string(file_name); }, k_name_attempts);
    // Two levels of result: an error means that naming failed, while a success holding nothing
    // means that no free name was found.
    if (!name)
        return fail(k_cannot_save);
    if (!*name)
        return fail("Tovik could not choose a new export filename. Try again.");
    stage(ExportStage::named);
    return folder / **name;
}

}  // namespace tovik::library
