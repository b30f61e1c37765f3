// JPEG through libjpeg's scanline interface: one output row, with the library's own memory
// (the whole-image coefficients of a progressive file) and the work its scans do held to
// the budget.

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>
// After jpeglib.h, which it needs; it names the warnings.
#include <jerror.h>

#include "platform/images/jpeg_scans.h"
#include "platform/images/picture_formats.h"

namespace tovik::platform::images {

namespace {

// A progressive file decodes every scan over the whole image; a few bytes make a scan, so
// a 20 MB file could hold millions. Real encoders write about ten.
constexpr int k_max_jpeg_scans = 500;

constexpr const char* k_too_many_scans = "the file has too many scans";
constexpr const char* k_scan_budget_problem = "its scans take more work than the %llu blocks a decode may take";

// libjpeg reports fatal errors through a callback that must not return: it jumps back to
// the function that set the jump point, which then fails without touching the half-read
// state again. The state lives in the caller's frame, so the jump leaves it intact.
struct JpegDecode {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    const char* problem = "the data is corrupt";
    char message[JMSG_LENGTH_MAX] = {};
    bool pixels_lost = false;
    // The decode stopped at the budget (its scans, or memory past the library's limit).
    bool over_budget = false;
    // The work of every scan begun so far and of the file's bytes, held to the budget's
    // `jpeg_scan_blocks`.
    std::uint64_t scan_work = 0;
    std::uint64_t scan_work_budget = 0;
    int counted_scan = 0;

    JpegDecode() { std::memset(&info, 0, sizeof info); }
    ~JpegDecode() { jpeg_destroy_decompress(&info); }
};

JpegDecode& decode_of(j_common_ptr info) { return *static_cast<JpegDecode*>(info->client_data); }

// Writes the problem of scans past the budget into the decode's own buffer, which nothing
// needs to allocate (the progress callback may not), and answers it.
const char* scan_budget_problem(JpegDecode& decode) {
    std::snprintf(decode.message, sizeof decode.message, k_scan_budget_problem,
                  static_cast<unsigned long long>(decode.scan_work_budget));
    return decode.message;
}

void jpeg_failed(j_common_ptr info) {
    JpegDecode& decode = decode_of(info);
    (*info->err->format_message)(info, decode.message);
    decode.problem = decode.message;
    // Without a backing store, this is how libjpeg refuses arrays past max_memory_to_use.
    decode.over_budget = info->err->msg_code == JERR_NO_BACKING_STORE;
    std::longjmp(decode.jump, 1);
}

// Messages are never printed. Some warnings mean that the data ended early or that coded
// pixels could not be read, and libjpeg goes on with made-up pixels: those fail the
// decode. The others (stray bytes between segments, an unusual scan order) leave every
// pixel decoded, and viewers show such files, so they pass.
void jpeg_message(j_common_ptr info, int level) {
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC: decode_of(info).pixels_lost = true; break;
    default: break;
    }
}

// libjpeg calls this before each piece of input it consumes, so the first call that
// sees a new scan number comes after the scan's header and before any of its data: the
// scan's work is counted there and the decode stops before the scan that would pass the
// budget. An interleaved scan decodes whole MCUs, edge padding included.
void watch_jpeg_scans(j_common_ptr common) {
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    JpegDecode& decode = decode_of(common);
    if (info->input_scan_number > k_max_jpeg_scans) {
        decode.problem = k_too_many_scans;
        decode.over_budget = true;
        std::longjmp(decode.jump, 1);
    }
    if (info->input_scan_number == decode.counted_scan || info->comps_in_scan <= 0)
        return;
    decode.counted_scan = info->input_scan_number;
    const std::uint64_t blocks = std::uint64_t{info->MCUs_per_row} * info->MCU_rows_in_scan *
                                 static_cast<std::uint64_t>(info->blocks_in_MCU);
    decode.scan_work += jpeg_scan_work(blocks, info->arith_code, info->Ss, info->Se);
    if (decode.scan_work > decode.scan_work_budget) {
        decode.problem = scan_budget_problem(decode);
        decode.over_budget = true;
        std::longjmp(decode.jump, 1);
    }
}

bool read_jpeg_header(JpegDecode& decode, std::string_view bytes, const PictureBudget& budget) {
    if (setjmp(decode.jump))
        return false;
    jpeg_create_decompress(&decode.info);
    // Without a backing store, libjpeg fails when its large arrays would pass this.
    decode.info.mem->max_memory_to_use = static_cast<long>(budget.bytes);
    decode.info.progress = &decode.progress;
    jpeg_mem_src(&decode.info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&decode.info, TRUE);
    return true;
}

bool read_jpeg_rows(JpegDecode& decode) {
    if (setjmp(decode.jump))
        return false;
    jpeg_start_decompress(&decode.info);
    JSAMPARRAY row = (*decode.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decode.info), JPOOL_IMAGE,
                                                      decode.info.output_width * decode.info.output_components, 1);
    while (decode.info.output_scanline < decode.info.output_height)
        jpeg_read_scanlines(&decode.info, row, 1);
    jpeg_finish_decompress(&decode.info);
    return true;
}

}  // namespace

Result<PictureSize> decode_jpeg(std::string_view bytes, const PictureBudget& budget) {
    JpegDecode decode;
    decode.info.err = jpeg_std_error(&decode.errors);
    decode.info.client_data = &decode;
    decode.errors.error_exit = jpeg_failed;
    decode.errors.emit_message = jpeg_message;
    decode.progress.progress_monitor = watch_jpeg_scans;
    decode.scan_work_budget = budget.jpeg_scan_blocks;
    // Every byte of coded data is read once, whatever scan it belongs to.
    decode.scan_work = bytes.size();
    if (!read_jpeg_header(decode, bytes, budget))
        return fail(std::string("JPEG: ") + decode.problem);
    const PictureSize size{decode.info.image_width, decode.info.image_height};
    if (is_below_smallest_side(size, budget))
        return size;
    // A frame header may declare far more pixels than the data holds: libjpeg would make
    // up every missing row, so the declared size is held to the budget first.
    TRY(check_declared_pixels(std::uint64_t{size.width} * size.height, budget));
    // The scans the markers declare are weighed before any is decoded, so that a file whose
    // scans pass the budget is refused at once rather than after decoding those that fit.
    const JpegScanSurvey survey = survey_jpeg_scans(bytes);
    if (survey.scans > k_max_jpeg_scans)
        return fail(ErrorKind::too_large, std::string("JPEG: ") + k_too_many_scans);
    if (decode.scan_work + survey.work > decode.scan_work_budget)
        return fail(ErrorKind::too_large, std::string("JPEG: ") + scan_budget_problem(decode));
    if (!read_jpeg_rows(decode))
        return fail(decode.over_budget ? ErrorKind::too_large : ErrorKind::unspecified,
                    std::string("JPEG: ") + decode.problem);
    if (decode.pixels_lost)
        return fail("JPEG: the data is corrupt or ends early");
    return size;
}

}  // namespace tovik::platform::images
