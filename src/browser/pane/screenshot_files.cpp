/*
 * Saving and reading back meet at one folder and one PNG check. A capture enters as raw bytes,
 * gains its width and height from the image header, and is then written under a name built from
 * its owner and time, with a JSON record returned to the caller. Reading back takes a path from
 * the caller, resolves it, requires it to lie below the folder, and turns the file into a data
 * address. No state is kept between calls except the files themselves, and failures travel back as
 * Result values through TRY.
 */
#include "browser/pane/screenshot_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/descriptor_read.h"
#include "platform/folders.h"
#include "platform/images/png_header.h"
#include "platform/os_error.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::browser {

namespace {

constexpr std::string_view k_png_signature = "\x89PNG\r\n\x1a\n";
constexpr const char* k_unreadable_capture = "Screenshot capture did not produce a readable PNG image.";
constexpr const char* k_unreadable_saved_screenshot = "The saved screenshot is not a readable PNG image";

// "%Y-%m-%d_%H-%M-%S.mmmZ" in UTC.
std::string capture_time_text(std::int64_t captured_at_ms) {
    // Clamping comes first because a negative value would also give a negative remainder for the
    // milliseconds. A time of 1500 gives 1970-01-01_00-00-01.500Z, and -5 gives the same text as
    // 0.
    std::int64_t ms = captured_at_ms < 0 ? 0 : captured_at_ms;
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm calendar{};
    gmtime_r(&seconds, &calendar);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d.%03dZ", calendar.tm_year + 1900,
                  calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

// Creates the file new and writes every byte; on a failed write the file is removed.
Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL makes the open fail when the name already exists, so the removals further down can
    // only concern a file that this call created.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return fail(std::string("Could not create the screenshot file: ").append(platform::os_error_text(errno)));
    std::size_t written = 0;
    // A write may take fewer bytes than offered. With 1000 bytes and a first count of 600, the
    // next round offers the 400 bytes from offset 600.
    while (written < bytes.size()) {
        ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // The error is copied before close and remove, which may change errno. A count of 0
            // sets no errno, so EIO stands in for it and the loop cannot spin without progress.
            int error = count < 0 ? errno : EIO;
            ::close(descriptor);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return fail(std::string("Could not write the screenshot: ").append(platform::os_error_text(error)));
        }
        written += static_cast<std::size_t>(count);
    }
    // Some file systems report a failed write only at close, so the file counts as saved only
    // after this succeeds.
    if (::close(descriptor) != 0) {
        int error = errno;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return fail(std::string("Could not write the screenshot: ").append(platform::os_error_text(error)));
    }
    return {};
}

// The whole of a regular file. A FIFO or device placed in the folder is refused before a
// byte is read: opening a FIFO waits for a writer and reading a device may never end, and
// this runs on the window's main thread. The type is checked on the path and again on the
// opened descriptor, since the name may be replaced between the two.
Result<std::string> read_regular_file(const std::filesystem::path& path) {
    auto unreadable = [](int error) {
        return fail(std::string("Could not read the saved screenshot: ").append(platform::os_error_text(error)));
    };
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0)
        return unreadable(errno);
    if (!S_ISREG(status.st_mode))
        return fail(k_unreadable_saved_screenshot);
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the name since lstat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return unreadable(errno);
    auto close_descriptor = [descriptor] { ::close(descriptor); };
    if (::fstat(descriptor, &status) != 0) {
        int error = errno;
        close_descriptor();
        return unreadable(error);
    }
    if (!S_ISREG(status.st_mode)) {
        close_descriptor();
        return fail(k_unreadable_saved_screenshot);
    }
    auto bytes = platform::read_to_end(descriptor);
    // The read error is already held in `bytes`, so closing before the check cannot overwrite it.
    close_descriptor();
    if (!bytes)
        return unreadable(bytes.error());
    return std::move(*bytes);
}

// Whether every component of `folder` starts `path` (both canonical).
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto inner = path.begin();
    for (const auto& component : folder) {
        if (inner == path.end() || *inner != component)
            return false;
        ++inner;
    }
    return true;
}

}  // namespace

bool is_png_image(std::string_view bytes) {
    return bytes.size() > 99 && bytes.starts_with(k_png_signature);
}

Result<CapturedPng> read_png_dimensions(std::string bytes, std::string source_url) {
    // The signature check runs first, so the header parser is handed only bytes that passed it.
    // The sides are read before `bytes` is moved into the capture.
    const std::optional<platform::images::PngSides> sides =
        is_png_image(bytes) ? platform::images::png_header_sides(bytes) : std::nullopt;
    if (!sides)
        return fail(k_unreadable_capture);
    CapturedPng capture;
    capture.width = sides->width;
    capture.height = sides->height;
    capture.bytes = std::move(bytes);
    capture.source_url = std::move(source_url);
    return capture;
}

std::string file_name_slug(std::string_view text) {
    std::string slug;
    bool pending_hyphen = false;
    for (char c : text) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            // A separator is only remembered here and written when the next letter or digit
            // arrives, so a trailing run leaves nothing. Each byte of a non-ASCII character counts
            // as a separator, and a name without ASCII letters or digits gives an empty slug.
            pending_hyphen = !slug.empty();
            continue;
        }
        if (pending_hyphen)
            slug.push_back('-');
        pending_hyphen = false;
        // Upper-case ASCII codes lie below the lower-case ones, so a letter up to 'Z' is upper
        // case.
        slug.push_back(letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return slug;
}

// Slugs contain no slash or underscore, so the result stays one path component and the underscores
// divide its parts. Worker "Price Watch", time 0, run "R1", step run "S1" and attempt 2 give
// price-watch_1970-01-01_00-00-00.000Z_r1_s1_attempt-2.png.
std::string screenshot_file_name(const ScreenshotOwner& owner, std::int64_t captured_at_ms) {
    std::string name = file_name_slug(owner.worker_name);
    name.append("_").append(capture_time_text(captured_at_ms));
    name.append("_").append(file_name_slug(owner.run_id));
    name.append("_").append(file_name_slug(owner.step_run_id));
    name.append("_attempt-").append(std::to_string(owner.attempt_number)).append(".png");
    return name;
}

Result<std::filesystem::path> screenshots_dir() {
    auto folder = TRY(platform::app_data_dir()) / "screenshots";
    std::error_code error;
    // A folder that already exists is no error here, so both saving and reading can call this each
    // time.
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(std::string("Could not create Tovik's screenshot directory: ").append(error.message()));
    return folder;
}

Result<nlohmann::json> write_screenshot_file(const CapturedPng& capture, const ScreenshotOwner& owner,
                                             std::string_view capture_method, std::int64_t captured_at_ms) {
    // Checked before the folder or file is touched, so a bad capture leaves nothing on disk.
    if (!is_png_image(capture.bytes))
        return fail(k_unreadable_capture);
    auto path = TRY(screenshots_dir()) / screenshot_file_name(owner, captured_at_ms);
    TRY(write_new_file(path, capture.bytes));

    std::string file_name = path.filename().string();
    if (file_name.empty() || !support::is_valid_utf8(file_name))
        file_name = "screenshot.png";
    nlohmann::json metadata = nlohmann::json::object();
    // A path may hold arbitrary bytes on POSIX systems, while nlohmann's default dump throws on
    // invalid UTF-8.
    metadata["path"] = support::to_valid_utf8(path.string());
    metadata["filename"] = file_name;
    metadata["mimeType"] = "image/png";
    metadata["width"] = capture.width;
    metadata["height"] = capture.height;
    metadata["bytes"] = capture.bytes.size();
    metadata["sha1"] = support::sha1_hex(capture.bytes);
    // Clamped like the time in the file name, so the record and the name agree.
    metadata["capturedAt"] = captured_at_ms < 0 ? 0 : captured_at_ms;
    metadata["sourceUrl"] = capture.source_url;
    metadata["captureMethod"] = capture_method;
    return metadata;
}

Result<std::string> get_screenshot_data(std::string_view path) {
    auto folder = TRY(screenshots_dir());
    std::error_code error;
    // The folder is resolved too, since a link in the data directory's own path would otherwise
    // make the component comparison fail for files that belong there.
    auto canonical_folder = std::filesystem::canonical(folder, error);
    if (error)
        return fail(error.message());
    // canonical needs an existing target, so a missing file fails here, before the folder check.
    auto canonical_path = std::filesystem::canonical(std::filesystem::path(std::string(path)), error);
    if (error)
        return fail("The saved screenshot is missing");
    if (!lies_inside(canonical_path, canonical_folder) || canonical_path == canonical_folder)
        return fail("Only Tovik-managed screenshots can be opened");

    std::string bytes = TRY(read_regular_file(canonical_path));
    if (!is_png_image(bytes))
        return fail(k_unreadable_saved_screenshot);
    return std::string("data:image/png;base64,").append(support::encode_base64(bytes));
}

}  // namespace tovik::browser
