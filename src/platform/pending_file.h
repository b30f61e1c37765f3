#pragma once
// A file written in a folder under a temporary name and given its final name only when
// complete, so that a file with the final name is never half written.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::platform {

class PendingFile {
public:
    // Creates "{folder}/.tmp" followed by six random letters and digits, exclusively (a
    // name already taken is never opened). Fails with the system's text.
    static Result<PendingFile> create_in(const std::filesystem::path& folder);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Removes the temporary file unless it was published.
    ~PendingFile();

    // Bytes go through an 8,192-byte buffer; a failed write or flush answers the system's
    // text.
    Result<> write(std::string_view bytes);
    Result<> flush();
    // Flushes, then forces the contents to disk.
    Result<> sync();
    // Gives the file `name` in its folder without replacing an existing file; afterwards
    // the file stays. Fails with the system's text (the name exists: "File exists").
    Result<> publish_as(std::string_view name);

    const std::filesystem::path& temporary_path() const { return m_path; }

private:
    PendingFile(int descriptor, std::filesystem::path path) : m_descriptor(descriptor), m_path(std::move(path)) {}

    int m_descriptor = -1;
    std::filesystem::path m_path;
    std::string m_buffer;
    bool m_published = false;
};

}  // namespace tovik::platform
