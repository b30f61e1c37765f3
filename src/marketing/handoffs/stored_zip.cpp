/*
 * Streams an archive as local header, data and descriptor for each member, then a directory built
 * from what was remembered on the way. The order is begin_member, any number of writes,
 * end_member, repeated per member, then finish once. All output passes through one function that
 * keeps the running offset, and the directory relies on that offset to point back at each member.
 */
#include "marketing/handoffs/stored_zip.h"

#include <limits>

#include <zlib.h>

namespace tovik::marketing::handoffs {

namespace {

constexpr std::uint16_t k_version = 20;
// Bit 3: sizes and CRC follow the data; bit 11: the name is UTF-8.
constexpr std::uint16_t k_flags = (1u << 3) | (1u << 11);
constexpr std::uint16_t k_dos_time = 0;
// The year counts from 1980 in the high bits, then month and day: year 0, month 1, day 1 gives 33.
constexpr std::uint16_t k_dos_date = (1u << 5) | 1u;  // 1980-01-01
constexpr std::uint16_t k_made_on_unix = (3u << 8) | k_version;
// The Unix mode sits in the upper 16 bits of the external attributes, which readers interpret by
// the Unix host number in k_made_on_unix.
constexpr std::uint32_t k_regular_0644 = 0100644u << 16;
constexpr std::uint64_t k_classic_limit = std::numeric_limits<std::uint32_t>::max();

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

// Lowest byte first, as ZIP requires: 0x04034b50 is written as 50 4B 03 04.
void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t crc_of(std::uint32_t crc, std::string_view bytes) {
    // zlib takes lengths as uInt; feed long spans in pieces.
    while (!bytes.empty()) {
        // At most 1 GiB per call, so a 3 GiB span takes three rounds, each continuing from the
        // previous CRC.
        std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = static_cast<std::uint32_t>(
            crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece)));
        bytes.remove_prefix(piece);
    }
    return crc;
}

}  // namespace

Result<> StoredZipWriter::put(std::string_view bytes) {
    TRY(m_file.write(bytes));
    // Advanced only after a successful write, so the offset counts bytes the file has accepted.
    m_offset += bytes.size();
    return {};
}

Result<> StoredZipWriter::begin_member(std::string_view name) {
    if (m_offset > k_classic_limit)
        return fail("The archive is too large.");
    // CRC and size stay zero until end_member. The offset is taken before the header is written: a
    // 5-byte name and 10 data bytes take 35 + 10 + 16 bytes, so a member after a first one like
    // that starts at 61.
    m_members.push_back({std::string(name), 0, 0, static_cast<std::uint32_t>(m_offset)});
    m_member_size = 0;
    m_crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::string header;
    put32(header, 0x04034b50);
    put16(header, k_version);
    put16(header, k_flags);
    put16(header, 0);  // stored
    put16(header, k_dos_time);
    put16(header, k_dos_date);
    // CRC and both sizes are zero here because flag bit 3 sends readers to the descriptor.
    put32(header, 0);
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, 0);
    header.append(name);
    return put(header);
}

Result<> StoredZipWriter::write(std::string_view bytes) {
    // CRC and size move ahead before the file write, so a member whose write failed cannot be
    // continued.
    m_crc = crc_of(m_crc, bytes);
    m_member_size += bytes.size();
    if (m_member_size > k_classic_limit)
        return fail("The archive is too large.");
    return put(bytes);
}

Result<> StoredZipWriter::end_member() {
    // Needs an earlier begin_member, since back() on an empty list is undefined.
    Member& member = m_members.back();
    member.crc = m_crc;
    // Nothing is lost in the narrowing, as write refuses a member above the 32-bit limit.
    member.size = static_cast<std::uint32_t>(m_member_size);
    std::string descriptor;
    put32(descriptor, 0x08074b50);
    put32(descriptor, member.crc);
    put32(descriptor, member.size);
    put32(descriptor, member.size);
    return put(descriptor);
}

Result<> StoredZipWriter::finish() {
    // The entry count is a 16-bit field: 65,535 members pass and 65,536 fail.
    if (m_offset > k_classic_limit || m_members.size() > 0xffff)
        return fail("The archive is too large.");
    std::uint64_t directory_offset = m_offset;
    std::string directory;
    for (const Member& member : m_members) {
        put32(directory, 0x02014b50);
        put16(directory, k_made_on_unix);
        put16(directory, k_version);
        put16(directory, k_flags);
        put16(directory, 0);
        put16(directory, k_dos_time);
        put16(directory, k_dos_date);
        put32(directory, member.crc);
        put32(directory, member.size);
        put32(directory, member.size);
        put16(directory, static_cast<std::uint16_t>(member.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, k_regular_0644);
        put32(directory, member.offset);
        directory.append(member.name);
    }
    // The directory is built in memory first, so its size is known and an oversized one is refused
    // before any of it is written.
    if (directory_offset + directory.size() > k_classic_limit)
        return fail("The archive is too large.");
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint16_t>(m_members.size()));
    put16(end, static_cast<std::uint16_t>(m_members.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, static_cast<std::uint32_t>(directory_offset));
    put16(end, 0);
    TRY(put(directory));
    return put(end);
}

}  // namespace tovik::marketing::handoffs
