#pragma once
// A file written beside the store's rows before their transaction commits, removed again
// unless the rows were committed: work that fails (an allocation that throws among its
// failures) leaves no file that no row records.

#include <filesystem>
#include <vector>

#include "support/result.h"

namespace tovik::platform {

class UncommittedFile {
public:
    // `file` is to be written, or has just been.
    explicit UncommittedFile(std::filesystem::path file) : m_file(std::move(file)) {}
    UncommittedFile(const UncommittedFile&) = delete;
    UncommittedFile& operator=(const UncommittedFile&) = delete;
    // Removes the file unless committed(); runs while a failure unwinds, so it never throws.
    ~UncommittedFile();

    // The rows that record the file have committed: it stays.
    void committed() { m_committed = true; }

private:
    std::filesystem::path m_file;
    bool m_committed = false;
};

// The folders that work made for files it writes before their rows commit, removed again,
// each only while it is empty and deepest first, unless the rows were committed: a failed
// import leaves no folder of its own, not even an empty one above its file's.
class UncommittedFolders {
public:
    UncommittedFolders() = default;
    UncommittedFolders(const UncommittedFolders&) = delete;
    UncommittedFolders& operator=(const UncommittedFolders&) = delete;
    // Removes the folders made unless committed(); runs while a failure unwinds, so it never
    // throws. Declare it before the UncommittedFile of a file inside them.
    ~UncommittedFolders();

    // Makes `folder` and each missing folder above it, as create_directories does, and notes
    // those that this call made (one that another process made meanwhile is not noted).
    // Fails with the system's text.
    Result<> make(const std::filesystem::path& folder);
    // Makes `folder` itself, whose parent exists, and notes it: false when it exists already
    // (made by someone else, and not noted). Fails with the system's text.
    Result<bool> make_own(const std::filesystem::path& folder);

    // The rows that record what the folders hold have committed: they stay.
    void committed() { m_made.clear(); }

private:
    std::vector<std::filesystem::path> m_made;  // in the order made
};

}  // namespace tovik::platform
