// Screenshot files: names, the PNG checks, writing a capture with its metadata, and
// reading one back through get_screenshot_data only from the managed folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "browser/pane/screenshot_files.h"
#include "browser/browser_commands_fixture.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::browser {
namespace {

using testing::Answer;

// A PNG signature, an IHDR chunk for `width` x `height`, padded to `size` bytes.
std::string png_bytes(std::uint32_t width, std::uint32_t height, std::size_t size = 120) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.append(std::string("\0\0\0\x0dIHDR", 8));
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    bytes.resize(size, '\0');
    return bytes;
}

TEST(ScreenshotNames, SlugsKeepOnlyLowerCaseLettersDigitsAndSingleHyphens) {
    struct Case {
        const char* text;
        const char* slug;
    } cases[] = {
        {"Price Watch #2 (beta)", "price-watch-2-beta"},
        {"run_1734000000000_12", "run-1734000000000-12"},
        {"--Already--Hyphened--", "already-hyphened"},
        {"Цена", ""},
        {"Café au lait", "caf-au-lait"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(file_name_slug(c.text), c.slug);
    }
}

TEST(ScreenshotNames, FileNameJoinsSlugsTimeAndAttempt) {
    ScreenshotOwner owner{"Price Watch #2 (beta)", "run_1734000000000_12", "steprun_1734000000001_13", 3};
    EXPECT_EQ(screenshot_file_name(owner, 1734000000123),
              "price-watch-2-beta_2024-12-12_10-40-00.123Z_run-1734000000000-12_steprun-1734000000001-13_attempt-3.png");
    owner.worker_name = "Наблюдатель";
    EXPECT_EQ(screenshot_file_name(owner, -5), "_1970-01-01_00-00-00.000Z_run-1734000000000-12_steprun-1734000000001-13_attempt-3.png");
}

TEST(ScreenshotNames, PngCheckNeedsTheSignatureAndMoreThan99Bytes) {
    EXPECT_TRUE(is_png_image(png_bytes(1, 1, 100)));
    EXPECT_FALSE(is_png_image(png_bytes(1, 1, 99)));
    std::string wrong = png_bytes(1, 1, 200);
    wrong[1] = 'Q';
    EXPECT_FALSE(is_png_image(wrong));

    auto read = read_png_dimensions(png_bytes(1280, 720), "https://example.com/");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->width, 1280u);
    EXPECT_EQ(read->height, 720u);
    EXPECT_EQ(read_png_dimensions(png_bytes(1, 1, 99), "x").error(),
              "Screenshot capture did not produce a readable PNG image.");
}

class ScreenshotFilesTest : public testing::BrowserCommandsTest {
protected:
    std::filesystem::path folder() const { return data_dir() / "screenshots"; }
    Answer read_back(const std::string& path) { return call("get_screenshot_data", {{"path", path}}); }
};

TEST_F(ScreenshotFilesTest, WrittenCaptureIsDescribedAndReadBackAsADataAddress) {
    CapturedPng capture = MUST(read_png_dimensions(png_bytes(640, 480, 300), "https://shop.example.com/list"));
    ScreenshotOwner owner{"Price Watch", "run_1_2", "steprun_3_4", 2};
    auto metadata = write_screenshot_file(capture, owner, "webkit_snapshot", 1734000000123);
    ASSERT_TRUE(metadata) << metadata.error();

    std::string path = (*metadata)["path"];
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder());
    EXPECT_EQ(*metadata, (nlohmann::json{
                             {"path", path},
                             {"filename", std::filesystem::path(path).filename().string()},
                             {"mimeType", "image/png"},
                             {"width", 640},
                             {"height", 480},
                             {"bytes", 300},
                             {"sha1", support::sha1_hex(capture.bytes)},
                             {"capturedAt", 1734000000123},
                             {"sourceUrl", "https://shop.example.com/list"},
                             {"captureMethod", "webkit_snapshot"},
                         }));
    EXPECT_EQ(metadata->dump().substr(0, 40), R"({"bytes":300,"captureMethod":"webkit_sna)");

    Answer answer = read_back(path);
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, "data:image/png;base64," + support::encode_base64(capture.bytes));

    // The same name again is refused rather than overwritten.
    auto again = write_screenshot_file(capture, owner, "webkit_snapshot", 1734000000123);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().starts_with("Could not create the screenshot file: ")) << again.error();
    EXPECT_FALSE(write_screenshot_file({"not a png", 1, 1, "x"}, owner, "m", 1));
}

TEST_F(ScreenshotFilesTest, OnlyReadablePngsInsideTheManagedFolderAreRead) {
    std::filesystem::create_directories(folder());
    std::filesystem::create_directories(m_home.path() / "elsewhere");
    std::ofstream(m_home.path() / "elsewhere" / "outside.png", std::ios::binary) << png_bytes(2, 2);
    std::ofstream(folder() / "notes.png", std::ios::binary) << "just some text that is not an image";
    std::filesystem::create_symlink(m_home.path() / "elsewhere" / "outside.png", folder() / "link.png");

    constexpr const char* outside = "Only Tovik-managed screenshots can be opened";
    struct Case {
        std::string name;
        std::string path;
        std::string error;
    } cases[] = {
        {"another folder", (m_home.path() / "elsewhere" / "outside.png").string(), outside},
        {"dot-dot out of the folder", (folder() / ".." / ".." / "elsewhere" / "outside.png").string(), outside},
        {"a link leading out", (folder() / "link.png").string(), outside},
        {"the folder itself", folder().string(), outside},
        {"a deleted file", (folder() / "gone.png").string(), "The saved screenshot is missing"},
        {"a text file", (folder() / "notes.png").string(), "The saved screenshot is not a readable PNG image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_back(c.path), (Answer{false, c.error}));
    }
}

TEST_F(ScreenshotFilesTest, AFifoInTheFolderIsAnsweredAtOnceWithoutWaitingForAWriter) {
    std::filesystem::create_directories(folder());
    const std::filesystem::path fifo = folder() / "stuck.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    auto answer = std::async(std::launch::async, [&] { return read_back(fifo.string()); });
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "get_screenshot_data is still waiting on the FIFO";
        // A writer that comes and goes releases the blocked reader, so the test can end.
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_EQ(answer.get(), (Answer{false, "The saved screenshot is not a readable PNG image"}));
}

TEST_F(ScreenshotFilesTest, AFileInPlaceOfTheFolderFailsBothWays) {
    std::filesystem::create_directories(data_dir());
    std::ofstream(folder()) << "in the way";
    auto written = write_screenshot_file(MUST(read_png_dimensions(png_bytes(1, 1), "u")), {"w", "r", "s", 1}, "m", 1);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Could not create Tovik's screenshot directory: ")) << written.error();
    Answer answer = read_back((folder() / "x.png").string());
    EXPECT_EQ(answer, (Answer{false, written.error()}));
}

}  // namespace
}  // namespace tovik::browser
