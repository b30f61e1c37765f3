/*
 * Weighs the scans of a JPEG from its markers, without touching libjpeg. The survey walks the
 * segments in file order: a frame header fills a `Frame`, and each later scan header looks its
 * components up there to get a block count, which `jpeg_scan_work` turns into work. A scan is
 * therefore counted only once a frame header has been accepted. Every early exit answers the
 * totals gathered so far, so a short count is not reported as an error.
 */
#include "platform/images/jpeg_scans.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tovik::platform::images {

std::uint64_t jpeg_scan_work(std::uint64_t blocks, bool arithmetic, int first, int last) {
    if (!arithmetic)
        return blocks;
    // A scan whose last coefficient lies before its first still counts as one; the negative
    // difference would otherwise become a huge unsigned number.
    const auto coefficients = static_cast<std::uint64_t>(std::max(last - first + 1, 1));
    // Multiplied before halving, so the half blocks add up across the scan: 10 blocks covering 0
    // to 63 weigh 10 * 66 / 2 = 330.
    return blocks * (2 + coefficients) / 2;
}

namespace {

struct FrameComponent {
    int id = 0;
    int h = 0;
    int v = 0;
};

struct Frame {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool arithmetic = false;
    int components = 0;
    std::array<FrameComponent, 4> component{};
    int max_h = 1;
    int max_v = 1;
};

std::uint64_t round_up_division(std::uint64_t value, std::uint64_t by) { return (value + by - 1) / by; }

bool is_frame_marker(unsigned marker) {
    // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

JpegScanSurvey survey_jpeg_scans(std::string_view bytes) {
    JpegScanSurvey survey;
    const auto byte_at = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
    std::optional<Frame> frame;
    std::size_t at = 2;  // past the start of image
    while (at + 1 < bytes.size()) {
        if (byte_at(at) != 0xFF)
            break;
        const unsigned marker = byte_at(at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9)  // end of image
            break;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (at + 3 >= bytes.size())
            break;
        // The length counts its own two bytes but not the marker's, hence `end` is `at + 2 +
        // length`. Once `end` is known to fit, reads inside the segment need only `length`
        // checked.
        const std::size_t length = (byte_at(at + 2) << 8) | byte_at(at + 3);
        const std::size_t segment = at + 4;
        const std::size_t end = at + 2 + length;
        if (length < 2 || end > bytes.size())
            break;
        if (is_frame_marker(marker)) {
            if (frame || length < 8)
                break;
            Frame read;
            read.height = (byte_at(segment + 1) << 8) | byte_at(segment + 2);
            read.width = (byte_at(segment + 3) << 8) | byte_at(segment + 4);
            read.components = static_cast<int>(byte_at(segment + 5));
            read.arithmetic = marker >= 0xC8;
            if (read.components < 1 || read.components > 4 || length < 8 + 3u * read.components || read.height == 0)
                break;
            for (int c = 0; c < read.components; ++c) {
                const std::size_t entry = segment + 6 + 3 * static_cast<std::size_t>(c);
                read.component[c] = {static_cast<int>(byte_at(entry)), static_cast<int>(byte_at(entry + 1) >> 4),
                                     static_cast<int>(byte_at(entry + 1) & 0x0F)};
                if (read.component[c].h < 1 || read.component[c].v < 1)
                    return survey;
                read.max_h = std::max(read.max_h, read.component[c].h);
                read.max_v = std::max(read.max_v, read.component[c].v);
            }
            // Stored only after every component passed, so scans never see a partly read frame or
            // a sampling factor of zero.
            frame = read;
        }
        if (marker != 0xDA) {
            at = end;
            continue;
        }
        // A scan: its header, then coded data up to the next marker that is neither a
        // stuffed zero nor a restart.
        if (!frame || length < 6)
            break;
        const int in_scan = static_cast<int>(byte_at(segment));
        if (in_scan < 1 || in_scan > frame->components || length != 6 + 2u * in_scan)
            break;
        std::uint64_t blocks = 0;
        int blocks_in_mcu = 0;
        for (int s = 0; s < in_scan; ++s) {
            const int id = static_cast<int>(byte_at(segment + 1 + 2 * static_cast<std::size_t>(s)));
            // The search ends at the declared components: the unused slots hold id 0 and would
            // match a scan naming that id.
            const auto found = std::find_if(frame->component.begin(), frame->component.begin() + frame->components,
                                            [&](const FrameComponent& c) { return c.id == id; });
            if (found == frame->component.begin() + frame->components)
                return survey;
            blocks_in_mcu += found->h * found->v;
            // A scan of one component covers just that component's own blocks, without MCU
            // padding. At width 100 with factors 2 and 1, the first component has 200 / 16,
            // rounded up to 13 blocks a row, where an interleaved scan has 7 MCUs of 2, so 14.
            if (in_scan == 1)
                blocks = round_up_division(frame->width * found->h, 8u * frame->max_h) *
                         round_up_division(frame->height * found->v, 8u * frame->max_v);
        }
        if (in_scan > 1)
            blocks = round_up_division(frame->width, 8u * frame->max_h) *
                     round_up_division(frame->height, 8u * frame->max_v) * static_cast<std::uint64_t>(blocks_in_mcu);
        const std::size_t spectral = segment + 1 + 2 * static_cast<std::size_t>(in_scan);
        ++survey.scans;
        survey.work += jpeg_scan_work(blocks, frame->arithmetic, static_cast<int>(byte_at(spectral)),
                                      static_cast<int>(byte_at(spectral + 1)));
        // Leaving the loop skips the `at += 2`, so `at` rests on the 0xFF of the next marker for
        // the outer loop to read. The scan is already counted if the data ends first.
        for (at = end;; at += 2) {
            at = bytes.find('\xff', at);
            if (at == std::string_view::npos || at + 1 >= bytes.size())
                return survey;
            const unsigned next = byte_at(at + 1);
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
        }
    }
    return survey;
}

}  // namespace tovik::platform::images
