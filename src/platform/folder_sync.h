#pragma once
// Forcing a folder's entries to disk, so that a file renamed or linked into it keeps its
// name after a power cut (fsync of the file keeps only its contents).

#include <filesystem>

#include "support/result.h"

namespace tovik::platform {

// A folder opened for syncing: opened before the work that names a file in it, so that a
// process out of descriptors fails before anything is written, and synced after the name
// is given. Closes the folder when destroyed.
class FolderSync {
public:
    // Fails with a sentence carrying the system's text ("Could not open {folder}: ...").
    static Result<FolderSync> open(const std::filesystem::path& folder);

    FolderSync(FolderSync&& other) noexcept;
    FolderSync& operator=(FolderSync&&) = delete;
    FolderSync(const FolderSync&) = delete;
    FolderSync& operator=(const FolderSync&) = delete;
    ~FolderSync();

    // Forces the folder's entries to disk; fails with a sentence carrying the system's text
    // ("Could not write {folder}: ...").
    Result<> sync() const;

private:
    FolderSync(int descriptor, std::filesystem::path folder) : m_descriptor(descriptor), m_folder(std::move(folder)) {}

    int m_descriptor = -1;
    std::filesystem::path m_folder;
};

}  // namespace tovik::platform
