// The media file type check: the declared type must be exact, the content must carry its
// signature, and only then does the size limit of its kind apply.

#include <gtest/gtest.h>

#include <string>

#include "creative/records/media_files.h"
#include "media_fixture.h"

namespace tovik::creative {
namespace {

using namespace std::string_literals;

// One sentence covers both a type that is not on the list and content that lacks its signature, so
// a row comparing it cannot tell which check refused.
constexpr const char* k_type_message =
    "Choose a PNG, JPEG, WebP, GIF, MP4, MOV, WebM, or PDF file whose contents match its file type";

std::string too_large(const char* kind) {
    return std::string("That ") + kind +
           " is too large. Images and documents may be up to 20 MB; videos may be up to 100 MB.";
}

// Also cuts a longer head down to size. The RIFF heads carry the s suffix because a plain literal
// would end at its first NUL and lose the WEBP at offset 8.
std::string padded(std::string head, std::size_t size) {
    head.resize(size, '\0');
    return head;
}

TEST(MediaFileTypeTest, DeclaredTypeSignatureAndSize) {
    const std::string png = tovik::testing::make_png(2, 2);
    struct Case {
        const char* name;
        const char* mime_type;
        std::string bytes;
        std::string error;  // empty: accepted
        const char* media_type = "";
        const char* extension = "";
    };
    // Refused rows leave media_type and extension at their defaults, which are not read for them.
    // The size rows come in pairs around the image limit: exactly k_image_byte_limit bytes pass
    // and one more is refused. The row of 'x' bytes breaks both rules and must get the type
    // sentence, which fixes the order of the checks.
    const Case cases[] = {
        {"png", "image/png", png, "", "image", "png"},
        {"png declared jpeg", "image/jpeg", png, k_type_message},
        {"image/jpg is not a type", "image/jpg", png, k_type_message},
        {"capitals", "IMAGE/PNG", png, k_type_message},
        {"parameter", "image/png; charset=binary", png, k_type_message},
        {"jpeg", "image/jpeg", "\xff\xd8\xff", "", "image", "jpg"},
        {"webp needs WEBP at 8", "image/webp", padded("RIFF\0\0\0\0WEBX"s, 12), k_type_message},
        {"webp", "image/webp", padded("RIFF\0\0\0\0WEBP"s, 12), "", "image", "webp"},
        {"gif87a", "image/gif", "GIF87a", "", "image", "gif"},
        {"gif88a", "image/gif", "GIF88a", k_type_message},
        {"mp4 as quicktime", "video/quicktime", tovik::testing::make_mp4(12), "", "video", "mov"},
        {"11 bytes of mp4", "video/mp4", tovik::testing::make_mp4(12).substr(0, 11), k_type_message},
        {"webm", "video/webm", "\x1a\x45\xdf\xa3", "", "video", "webm"},
        {"pdf", "application/pdf", "%PDF-1.7", "", "document", "pdf"},
        {"png at the limit", "image/png", padded(png, k_image_byte_limit), "", "image", "png"},
        {"png over the limit", "image/png", padded(png, k_image_byte_limit + 1), too_large("image")},
        {"pdf over the limit", "application/pdf", padded("%PDF-", k_image_byte_limit + 1), too_large("document")},
        {"video over the limit", "video/mp4", tovik::testing::make_mp4(k_video_byte_limit + 1), too_large("video")},
        {"wrong signature beats size", "image/png", std::string(k_image_byte_limit + 1, 'x'), k_type_message},
        {"other type", "text/plain", "hello", k_type_message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto type = check_media_file_type(c.mime_type, c.bytes);
        // A refused result holds no type, so the loop moves on before the fields below are read.
        if (!c.error.empty()) {
            ASSERT_FALSE(type);
            EXPECT_EQ(type.error(), c.error);
            continue;
        }
        ASSERT_TRUE(type) << type.error();
        EXPECT_EQ(type->media_type, c.media_type);
        EXPECT_EQ(type->extension, c.extension);
    }
}

class ManagedFilesTest : public tovik::testing::CreativeFixture {};

TEST_F(ManagedFilesTest, ReadsOnlyInsideTheContentFolder) {
    // This local hides the fixture's member of the same name; this->folder is the data directory
    // that holds the content folder.
    const std::filesystem::path folder = MUST(prepare_content_folder());
    std::filesystem::create_directories(folder / "a");
    MUST(write_whole_file(folder / "a" / "inside.png", "bytes"));
    MUST(write_whole_file(this->folder.path() / "outside.png", "secret"));
    // The link's own path lies inside the content folder and only its target lies outside, so a
    // check of the path's text alone would let it through.
    std::filesystem::create_symlink(this->folder.path() / "outside.png", folder / "a" / "link.png");
    // This folder's path begins with the content folder's whole path as text, so comparing strings
    // rather than path components would take it for inside.
    std::filesystem::create_directories(this->folder.path() / "app.tovik.desktop" / "content-assets-other");
    MUST(write_whole_file(this->folder.path() / "app.tovik.desktop" / "content-assets-other" / "x.png", "near"));

    struct Case {
        const char* name;
        std::string path;
        bool ok;
        ManagedFileProblem problem;
    };
    // The files outside exist, so their refusal comes from where they are, not from absence. From
    // a, three steps up pass content-assets and app.tovik.desktop and reach the data directory,
    // where outside.png lies. The problem in the accepted row is a filler that is not compared.
    const Case cases[] = {
        {"inside", (folder / "a" / "inside.png").string(), true, ManagedFileProblem::folder},
        {"dot dot out", (folder / "a" / ".." / ".." / ".." / "outside.png").string(), false, ManagedFileProblem::outside},
        {"link out", (folder / "a" / "link.png").string(), false, ManagedFileProblem::outside},
        {"sibling with the folder's name as prefix",
         (this->folder.path() / "app.tovik.desktop" / "content-assets-other" / "x.png").string(), false,
         ManagedFileProblem::outside},
        {"the folder itself", folder.string(), false, ManagedFileProblem::outside},
        {"missing", (folder / "a" / "gone.png").string(), false, ManagedFileProblem::missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedFileRead read = read_managed_file(c.path);
        EXPECT_EQ(read.ok, c.ok);
        if (c.ok)
            EXPECT_EQ(read.bytes, "bytes");
        else
            EXPECT_EQ(read.problem, c.problem);
    }
}

TEST_F(ManagedFilesTest, ArtifactFoldersAreSinglePlainNames) {
    // Joined to the content folder, ".." would name its parent, "." and "" the folder itself,
    // "a/b" a nested folder, and "/etc" would replace the whole path, as joining an absolute path
    // does.
    for (const char* id : {"..", ".", "", "a/b", "/etc"}) {
        SCOPED_TRACE(id);
        auto made = prepare_artifact_folder(id, "Could not prepare: ");
        ASSERT_FALSE(made);
        // Only the caller's prefix is fixed here; the reason after it may change freely.
        EXPECT_TRUE(made.error().starts_with("Could not prepare: "));
    }
    auto made = prepare_artifact_folder("creative-artifact_1", "Could not prepare: ");
    ASSERT_TRUE(made) << made.error();
    // An equal parent shows that the folder sits directly in the content folder, and that
    // preparing the content folder again answers the same path.
    EXPECT_EQ(made->parent_path(), MUST(prepare_content_folder()));
}

}  // namespace
}  // namespace tovik::creative
