#pragma once
// Saving a built Word package into the Downloads folder under its own name, never over an
// existing file and never as a half-written one.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::jobs {

// The sentence of a document that could not be written: its file, or its package in memory.
inline constexpr std::string_view k_document_not_written_text =
    "The document could not be written. Check your free space.";

// The moments of a save, for tests that interrupt it.
enum class DocxSaveStage { created, written };

// Writes `package` into a file in `folder` that has no name yet (an unnamed temporary file,
// so a save interrupted at any moment leaves nothing in the folder), forces it to disk and
// gives it the first free name of "{base}.docx", "{base} (2).docx" ... "{base} (999).docx".
// Answers that name; fails with "Could not open your Downloads folder.", "The document
// could not be written. Check your free space.", "The document could not be saved to
// Downloads." or "Too many copies of this document are already in Downloads.", leaving no
// temporary file behind. `observe`, when given, is told each stage reached. Blocks on the
// disk; any thread.
Result<std::string> save_docx_to_downloads(const std::filesystem::path& folder, std::string_view base_name,
                                           std::string_view package,
                                           const std::function<void(DocxSaveStage)>& observe = {});

}  // namespace tovik::jobs
