#pragma once
// A ZIP archive written front to back into a pending file: members stored without
// compression, dated 1 January 1980 00:00, mode 0644, their sizes and CRC-32 in a data
// descriptor after the bytes, so nothing is ever rewritten and a member can be streamed
// in chunks without being held whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pending_file.h"
#include "support/result.h"

namespace tovik::marketing::handoffs {

class StoredZipWriter {
public:
    // `file` must outlive the writer.
    explicit StoredZipWriter(platform::PendingFile& file) : m_file(file) {}

    // Starts the next member; requires the previous one ended.
    Result<> begin_member(std::string_view name);
    Result<> write(std::string_view bytes);
    Result<> end_member();
    // Writes the central directory. An archive past the classic format's 4 GiB fails.
    Result<> finish();

private:
    struct Member {
        std::string name;
        std::uint32_t crc = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };
    Result<> put(std::string_view bytes);

    platform::PendingFile& m_file;
    std::vector<Member> m_members;
    std::uint64_t m_offset = 0;
    std::uint64_t m_member_size = 0;
    std::uint32_t m_crc = 0;
};

}  // namespace tovik::marketing::handoffs
