#pragma once
// A file written beside the store's rows before their transaction commits, removed again
// unless the rows were committed: work that fails (an allocation that throws among its
// failures) leaves no file that no row records.

#include <filesystem>

namespace tovik::platform {

class UncommittedFile {
public:
    // `file` is to be written, or has just been.
    explicit UncommittedFile(std::filesystem::path file) : m_file(std::move(file)) {}
    // The same, and `folder` (the file's own, made for it) goes too when nothing else is left
    // in it, so that a failure leaves no folder of its own either. A folder that holds other
    // files stays: a removal takes only an empty one.
    UncommittedFile(std::filesystem::path file, std::filesystem::path folder)
        : m_file(std::move(file)), m_folder(std::move(folder)) {}
    UncommittedFile(const UncommittedFile&) = delete;
    UncommittedFile& operator=(const UncommittedFile&) = delete;
    // Removes the file unless committed(); runs while a failure unwinds, so it never throws.
    ~UncommittedFile();

    // The rows that record the file have committed: it stays.
    void committed() { m_committed = true; }

private:
    std::filesystem::path m_file;
    std::filesystem::path m_folder;
    bool m_committed = false;
};

}  // namespace tovik::platform
