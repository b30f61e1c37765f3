#pragma once
// Writing an exported package file into a folder (the Downloads folder): under a fresh
// name, never over an existing file, and never visible half written.

#include <filesystem>
#include <functional>
#include <string_view>

#include "support/result.h"

namespace tovik::library {

// The points a file export passes, for tests that stop a writer at each of them.
enum class ExportStage { created, written, synced, named };

// Writes `contents` to "{folder}/{id}.{file_name}", `id` made by `store::new_id` with the
// prefix "task-package", and answers the new file's path. The bytes go to an unnamed file
// in `folder` first, which is forced to disk and then linked under its name, so the name
// appears only once the file is whole and a writer killed on the way leaves nothing. A
// name that exists is never replaced: up to 100 fresh ids are tried. Fails with "Tovik
// could not open your Downloads folder." (the folder cannot be created), "Tovik could not
// save this task package to Downloads." (the file cannot be created or named), "Tovik
// could not finish saving this task package. Check the available disk space." (writing or
// syncing failed) or "Tovik could not choose a new export filename. Try again.". Any
// thread; `observe`, when given, is called at each stage on the calling thread.
Result<std::filesystem::path> write_export_file(const std::filesystem::path& folder, std::string_view contents,
                                                std::string_view file_name,
                                                const std::function<void(ExportStage)>& observe = {});

}  // namespace tovik::library
