#pragma once
// The work of a JPEG's scans, weighed the same way whether it is read from the file's
// markers before decoding or counted by libjpeg as each scan begins.

#include <cstdint>
#include <string_view>

namespace tovik::platform::images {

// The work of one scan of `blocks` blocks covering coefficients `first` to `last`, in
// blocks of a Huffman-coded scan. A Huffman decoder's work is its blocks and the bits it
// reads, and the file's bytes are counted for the bits. An arithmetic decoder makes a
// decision for each coefficient the scan covers, however few bits a run of likely
// decisions takes (a picture of one repeated flat block codes a hundred megapixels in a
// few hundred bytes), so its block weighs one block, and half a block for each coefficient
// the scan covers (33 for a baseline scan's 64), about what it costs libjpeg.
std::uint64_t jpeg_scan_work(std::uint64_t blocks, bool arithmetic, int first, int last);

// The scans a JPEG declares and their work, read from its markers alone: the frame header
// gives each component's sampling, each scan header its components and coefficients, and
// the coded data between them is skipped to the next marker. Reading stops at the end of
// the image or where the markers stop making sense, so the survey never counts more than
// libjpeg would decode; the decode still counts every scan as it begins.
struct JpegScanSurvey {
    int scans = 0;
    std::uint64_t work = 0;
};
JpegScanSurvey survey_jpeg_scans(std::string_view bytes);

}  // namespace tovik::platform::images
