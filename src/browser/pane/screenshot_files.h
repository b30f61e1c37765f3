#pragma once
// Screenshots of a website pane as PNG files in Tovik's managed `screenshots` folder:
// their names, the writing of a capture with its metadata record, and reading one back
// for the workspace, which only ever reads inside that folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::browser {

// What a capture hands over to be saved.
struct CapturedPng {
    std::string bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string source_url;  // the address of the page that was captured
};

// Which screenshot a capture belongs to.
struct ScreenshotOwner {
    std::string worker_name;
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt_number = 0;
};

// More than 99 bytes that start with the PNG signature.
bool is_png_image(std::string_view bytes);

// Width and height from the header of a PNG; fails with "Screenshot capture did not
// produce a readable PNG image." when the bytes are no PNG with an image header.
Result<CapturedPng> read_png_dimensions(std::string bytes, std::string source_url);

// Lower-case ASCII letters and digits, runs of every other character folded to single
// hyphens, never at either end ("Price Watch #2 (beta)" -> "price-watch-2-beta").
std::string file_name_slug(std::string_view text);

// {worker}_{YYYY-MM-DD_HH-MM-SS.mmmZ}_{run}_{step run}_attempt-{n}.png, the parts slugged.
// A time before the epoch is written as the epoch.
std::string screenshot_file_name(const ScreenshotOwner& owner, std::int64_t captured_at_ms);

// The `screenshots` folder of the application data directory, made when missing. Fails
// with the data directory's text or "Could not create Tovik's screenshot directory: ...".
Result<std::filesystem::path> screenshots_dir();

// Writes the capture as a new file (never over an existing one) and answers its metadata
// object (path, filename, mimeType, width, height, bytes, sha1, capturedAt, sourceUrl,
// captureMethod). A failed write leaves no file behind. Any thread.
Result<nlohmann::json> write_screenshot_file(const CapturedPng& capture, const ScreenshotOwner& owner,
                                             std::string_view capture_method, std::int64_t captured_at_ms);

// The saved screenshot at `path` as a "data:image/png;base64,..." address. Reads only a
// PNG inside the screenshots folder once links and ".." are resolved: anything else
// fails with "Only Tovik-managed screenshots can be opened", "The saved screenshot is
// missing" or "The saved screenshot is not a readable PNG image" (also, at once and
// without opening it for a blocking read, anything there that is no regular file).
Result<std::string> get_screenshot_data(std::string_view path);

}  // namespace tovik::browser
