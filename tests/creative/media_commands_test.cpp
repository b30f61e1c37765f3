// The creative commands a page calls directly, through the dispatcher on a fresh store:
// content input modes, file and website imports, the review of an artifact and its
// preview, and the capability catalogue.

#include <gtest/gtest.h>

#include "creative/import/media_import.h"
#include "creative/records/media_files.h"
#include "media_fixture.h"
#include "platform/limited_child.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::creative {
namespace {

using nlohmann::json;

// Runs the page's commands against the test's own store and content folder, with web access
// replaced by two functions that SetUp puts in services. A test imports media as base64 or from a
// web address, takes the artifact id and preview reference from the returned view, and hands the
// id to the review or preview command. Refusals are compared by their full sentence, and several
// tests then look for rows or files left behind. Some change rows or files directly between two
// commands to reach states an import would not produce. The hostile pictures skip the dispatcher
// and call import_step_media_input in a child process.
class MediaCommandsTest : public tovik::testing::CreativeFixture {
protected:
    int fetches = 0;
    // What the replaced fetch returns next. A test sets it before the command runs.
    PublicImageResponse web_answer;

    void SetUp() override {
        CreativeFixture::SetUp();
        services.public_image_fetch.check_address = [](std::string_view address) -> Result<std::string> {
            if (address.starts_with("http://10."))
                return fail("Local and private network sources are not supported by website ingestion");
            return std::string(address);
        };
        services.public_image_fetch.get = [this](std::string_view, int redirects, std::chrono::milliseconds timeout,
                                                 std::string_view agent,
                                                 std::size_t max_bytes) -> Result<PublicImageResponse> {
            ++fetches;
            EXPECT_EQ(redirects, 3);
            EXPECT_EQ(timeout, std::chrono::seconds(30));
            EXPECT_EQ(agent, "Tovik/0.1 Marketing Media Reader");
            // 20 MiB plus one byte: receiving that last byte is enough to tell a file that is too
            // long from one of exactly 20 MiB.
            EXPECT_EQ(max_bytes, 20u * 1024 * 1024 + 1);
            return web_answer;
        };
        register_all();
    }
    static json import_body(const std::string& bytes, const char* mime, const char* mode = "user_supplied",
                            const char* step = "image-1", const char* name = "photo.png") {
        return {{"input",
                 {{"workerId", "w"},
                  {"planStepId", step},
                  {"stepType", "image_generation"},
                  {"inputMode", mode},
                  {"originalFilename", name},
                  {"mimeType", mime},
                  {"dataBase64", support::encode_base64(bytes)}}}};
    }
    static json mode_body(const char* mode) {
        return {{"input", {{"workerId", "w"}, {"planStepId", "image-1"}, {"stepType", "image_generation"},
                           {"inputMode", mode}}}};
    }
};

TEST_F(MediaCommandsTest, ContentInputModesKeepTheirHistory) {
    EXPECT_EQ(refusal("set_step_content_input_mode", mode_body("user_supplied")),
              "Add your content before selecting this input mode");
    // With no content yet, an unknown mode gets the same sentence as a known one, so the missing
    // content is noticed before the mode's spelling. After the import below, the same bogus mode
    // is refused for what it is.
    EXPECT_EQ(refusal("set_step_content_input_mode", mode_body("bogus")),
              "Add your content before selecting this input mode");
    json view = ok("set_step_content_input_mode", mode_body("generated").dump());
    EXPECT_EQ(view.at("history").size(), 1u);
    EXPECT_EQ(view.at("artifact"), nullptr);

    json imported = ok("import_step_media_input", import_body(tovik::testing::make_png(64, 64), "image/png").dump());
    const json artifact_id = imported.at("artifact").at("id");
    EXPECT_EQ(imported.at("history").size(), 2u);
    EXPECT_EQ(refusal("set_step_content_input_mode", mode_body("bogus")), "Choose a supported content input mode");
    ok("set_step_content_input_mode", mode_body("generated").dump());
    // Choosing the mode already in force adds no history. The entries are generated,
    // user_supplied, generated and assisted_edit, which makes the four expected below; a second
    // entry for this call would make five.
    ok("set_step_content_input_mode", mode_body("generated").dump());
    view = ok("set_step_content_input_mode", mode_body("assisted_edit").dump());
    EXPECT_EQ(view.at("inputMode"), "assisted_edit");
    EXPECT_EQ(view.at("artifact").at("id"), artifact_id);
    const json& history = view.at("history");
    ASSERT_EQ(history.size(), 4u);
    // History runs from newest to oldest. The generated entry at index 1 was made after the import
    // and still names the artifact, so going back to generated does not let go of the imported
    // content.
    EXPECT_EQ(history[0].at("inputMode"), "assisted_edit");
    EXPECT_EQ(history[1].at("inputMode"), "generated");
    EXPECT_EQ(history[1].at("artifactId"), artifact_id);
}

TEST_F(MediaCommandsTest, FileImportChecksBeforeStoring) {
    struct Case {
        const char* name;
        json body;
        std::string error;
    };
    json bad_base64 = import_body("x", "image/png");
    // Eleven characters, where padded base64 comes in groups of four, so the decoder has to insist
    // on the padding to refuse this.
    bad_base64["input"]["dataBase64"] = "iVBORw0KGgo";  // padding missing
    // Each body breaks one rule and is otherwise acceptable. 63 x 500 shows that one short side is
    // enough to refuse, since the height is far above 64. The last picture has the right signature
    // and declared type, so it passes the comparison of contents with file type and fails when the
    // picture itself is read.
    const Case cases[] = {
        {"generated mode", import_body(tovik::testing::make_png(64, 64), "image/png", "generated"),
         "Media is imported only for a user-supplied or assisted-edit input"},
        {"bad base64", bad_base64, "The selected file could not be read"},
        {"png declared jpeg", import_body(tovik::testing::make_png(64, 64), "image/jpeg"),
         "Choose a PNG, JPEG, WebP, GIF, MP4, MOV, WebM, or PDF file whose contents match its file type"},
        {"narrow", import_body(tovik::testing::make_png(63, 500), "image/png"),
         "Choose an image at least 64 pixels wide and high"},
        {"signature only", import_body(std::string("\x89PNG\r\n\x1a\n") + std::string(50, 'x'), "image/png"),
         "The selected image is not readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("import_step_media_input", c.body), c.error);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifacts"), 0);
    // The content folder may be absent or may exist empty; either way the refused imports have
    // left no file in it.
    EXPECT_FALSE(std::filesystem::exists(content_folder()) && !std::filesystem::is_empty(content_folder()));
}

// Each import runs in a child whose address space may grow only so far, so a decoder that
// allocates for what the header declares fails there instead of answering. The WebP, which
// libwebp refuses cleanly when its memory runs out, is given room enough to decode whole.
// A picture past the decoding budget, like one whose data is cut, is not readable: the
// size sentence is the base64 text's.
TEST_F(MediaCommandsTest, HostilePicturesAreRefusedWithoutBeingDecodedWhole) {
    using namespace tovik::testing;
    const std::string jpeg = make_jpeg(80, 72);
    constexpr std::uint64_t mib = 1024 * 1024;
    // This and the next name hold the same sentence. They mark whether a case is meant to fail for
    // its size or for broken data.
    const char* too_large = "The selected image is not readable";
    const char* unreadable = "The selected image is not readable";
    struct Case {
        const char* name;
        std::string bytes;
        const char* mime;
        std::uint64_t headroom;
        const char* answer;
    };
    // The headroom is chosen so that the import has to refuse by itself. The first WebP needs
    // 16383 x 16383 x 4 bytes, about 1 GiB, and has 3 GiB, so running out of memory cannot be what
    // stops it. The one-bit PNG has 676 million pixels but just 84.5 MB of rows, which would fit
    // in 256 MiB, so its pixel count must be what counts. The progressive JPEG reaches 403 x
    // 81,920 blocks, about 33 million.
    const Case cases[] = {
        {"lossless webp of 16383 x 16383 in 36 bytes", make_one_colour_lossless_webp(16383, 16383), "image/webp",
         3072 * mib, too_large},
        // Room for its 512 MB of canvases, which are never made for a file of a kilobyte.
        {"animated webp of an 8000 x 8000 canvas in a kilobyte",
         make_animated_webp(8000, 8000, 64, 64, 1, WebpFrames::one_colour_lossless), "image/webp", 1024 * mib,
         too_large},
        {"one-bit png of 26000 x 26000", make_png_header_only(26000, 26000), "image/png", 256 * mib, too_large},
        // Within the pixels, but 800 MB of rows in a file of under a megabyte.
        {"16-bit RGBA png of 10000 x 10000", make_png_header_only(10000, 10000, 16, 6), "image/png", 256 * mib,
         too_large},
        // A million pixels, but more rows than libpng takes.
        {"png of one column and 1000001 rows", make_png_header_only(1, 1'000'001), "image/png", 256 * mib, too_large},
        // Within the pixels, but rows that take libpng seconds when they are Paeth-filtered.
        {"8-bit RGB png of 10000 x 10000", make_png_header_only(10000, 10000, 8, 2), "image/png", 256 * mib,
         too_large},
        // 200 million pixels in a valid animation of 50 frames.
        {"gif of 50 frames of 2000 x 2000", make_gif(2000, 2000, 2000, 2000, 50), "image/gif", 256 * mib, too_large},
        {"jpeg whose frame says 65500 x 65500", with_jpeg_frame_size(jpeg, 65500, 65500), "image/jpeg", 256 * mib,
         too_large},
        {"jpeg cut before its end marker", jpeg.substr(0, jpeg.size() - 2), "image/jpeg", 256 * mib, unreadable},
        {"jpeg cut in its scan", jpeg.substr(0, jpeg.size() / 2), "image/jpeg", 256 * mib, unreadable},
        // 403 scans over 320 x 256 blocks each: small, within the pixel and scan limits,
        // but more scan blocks than a decode may take.
        {"progressive jpeg whose scans pass the budget",
         with_last_jpeg_scan_repeated(make_jpeg_of_scans(2560, 2048, 2), 401), "image/jpeg", 256 * mib, too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before the child starts, so the picture and its base64 text are not charged to the
        // child's headroom.
        const records::ImportStepMediaInput input{"w", "image-1", "image_generation", "user_supplied", std::nullopt,
                                                  "picture", c.mime, support::encode_base64(c.bytes)};
        EXPECT_EQ(in_limited_child(c.headroom,
                                   [&] {
                                       auto answer = import_step_media_input(input);
                                       return answer ? std::string("imported") : answer.error();
                                   }),
                  c.answer);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifacts"), 0);

    // A GIF is stored at the size of its logical screen, the picture its frames are drawn on.
    json view = ok("import_step_media_input",
                   import_body(make_gif(64, 64, 1, 1), "image/gif", "user_supplied", "image-1", "dot.gif").dump());
    EXPECT_EQ(view.at("artifact").at("dimensions"), (json{{"height", 64}, {"width", 64}}));
    // Both read and decode up to 20 MB, so neither holds the window's thread.
    EXPECT_EQ(table.execution_of("import_step_media_input"), ipc::Execution::asynchronous);
    EXPECT_EQ(table.execution_of("get_creative_artifact_preview"), ipc::Execution::asynchronous);
}

TEST_F(MediaCommandsTest, FileImportStoresUnderItsOwnNameInsideTheFolder) {
    const std::string png = tovik::testing::make_png(64, 80);
    // The supplied name climbs out of the folder. It is kept as a label in originalFilename, while
    // the path on disk is built from the artifact id, the version number, the SHA-1 of the bytes
    // and an extension. A path that used the name could write outside the folder.
    json view = ok("import_step_media_input",
                   import_body(png, "image/png", "user_supplied", "image-1", "../../../../tmp/evil.png").dump());
    const json artifact = view.at("artifact");
    const std::string id = artifact.at("id");
    EXPECT_EQ(artifact.at("dimensions"), (json{{"height", 80}, {"width", 64}}));
    EXPECT_EQ(artifact.at("originalFilename"), "../../../../tmp/evil.png");
    const std::filesystem::path expected = content_folder() / id / ("v1-" + support::sha1_hex(png) + ".png");
    EXPECT_EQ(artifact.at("previewReference"), expected.string());
    EXPECT_TRUE(std::filesystem::is_regular_file(expected));
    EXPECT_FALSE(std::filesystem::exists("/tmp/evil.png"));

    // The same content again adds no version; a video makes an artifact of its own.
    view = ok("import_step_media_input", import_body(png, "image/png", "assisted_edit").dump());
    EXPECT_EQ(view.at("artifact").at("id"), id);
    EXPECT_EQ(view.at("artifact").at("versions").size(), 1u);
    // The step already has an image artifact, and a video does not become a version of it. One
    // version for each artifact gives the total of 2 below, and the image keeps its own review
    // status.
    view = ok("import_step_media_input", import_body(tovik::testing::make_mp4(64), "video/mp4").dump());
    EXPECT_NE(view.at("artifact").at("id"), id);
    EXPECT_EQ(view.at("artifact").at("previewReference"), nullptr);
    EXPECT_EQ(view.at("artifact").at("dimensions"), nullptr);
    EXPECT_EQ(text("SELECT status FROM creative_artifacts WHERE id='" + id + "'"), "review_required");
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifact_versions"), 2);
}

TEST_F(MediaCommandsTest, ReviewDecidesTheCurrentVersion) {
    // An artifact has to exist before its review can be set; approve is a valid action, so the id
    // is the reason for this refusal.
    EXPECT_EQ(refusal("set_creative_artifact_review", {{"input", {{"artifactId", "nope"}, {"action", "approve"}}}}),
              "That creative is unavailable");
    json view = ok("import_step_media_input", import_body(tovik::testing::make_png(64, 64), "image/png").dump());
    const std::string id = view.at("artifact").at("id");
    const std::string version = view.at("artifact").at("currentVersionId");
    // Actions are matched with their case, so a capital letter is enough to be refused.
    EXPECT_EQ(refusal("set_creative_artifact_review", {{"input", {{"artifactId", id}, {"action", "Approve"}}}}),
              "Choose approve or request changes");
    EXPECT_EQ(ok("set_creative_artifact_review", json{{"input", {{"artifactId", id}, {"action", "approve"}}}}.dump()),
              (json{{"artifactId", id}, {"status", "approved"}}));
    // Approval is tied to the version that was current, not just to the artifact, so the record
    // says which content was approved.
    EXPECT_EQ(text("SELECT approved_version_id FROM creative_artifacts"), version);
    ok("set_creative_artifact_review", json{{"input", {{"artifactId", id}, {"action", "request_changes"}}}}.dump());
    // Requesting changes withdraws the earlier approval. COALESCE is needed because joining text
    // with NULL in SQLite gives NULL for the whole value, which would hide the status too.
    EXPECT_EQ(text("SELECT status||','||COALESCE(approved_version_id,'none') FROM creative_artifacts"),
              "changes_requested,none");
}

TEST_F(MediaCommandsTest, PreviewReadsOnlyTheRecordedFileInsideTheFolder) {
    const std::string png = tovik::testing::make_png(64, 64);
    json view = ok("import_step_media_input", import_body(png, "image/png").dump());
    const std::string id = view.at("artifact").at("id");
    const std::string path = view.at("artifact").at("previewReference");
    const json request = {{"input", {{"artifactId", id}}}};
    json preview = ok("get_creative_artifact_preview", request.dump());
    EXPECT_EQ(preview.at("dataUrl"), "data:image/png;base64," + support::encode_base64(png));
    EXPECT_EQ(preview.at("dimensions"), (json{{"height", 64}, {"width", 64}}));

    // The same PNG that was imported, so its type and hash are right and its location is the one
    // thing left to refuse.
    const std::filesystem::path outside = folder.path() / "outside.png";
    MUST(write_whole_file(outside, png));
    struct Case {
        const char* name;
        std::string setup;
        std::string error;
    };
    const Case cases[] = {
        {"elsewhere", "UPDATE creative_artifact_versions SET preview_reference='" + outside.string() + "'",
         "That visual is outside Tovik's managed content folder"},
        {"gone", "UPDATE creative_artifact_versions SET preview_reference='" + path + ".gone'",
         "The saved visual is missing"},
        {"replaced bytes", "UPDATE creative_artifact_versions SET content_hash='" + std::string(40, '0') + "'",
         "The saved media file no longer matches this version's recorded content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts both columns back before each case, so the setup that follows breaks one thing and
        // the sentence can be traced to it.
        sql("UPDATE creative_artifact_versions SET preview_reference='" + path + "',content_hash='" +
            support::sha1_hex(png) + "'");
        sql(c.setup);
        EXPECT_EQ(refusal("get_creative_artifact_preview", request), c.error);
    }
    // The artifact exists but has no version with this id. The command refuses and does not fall
    // back to the current version.
    EXPECT_EQ(refusal("get_creative_artifact_preview", {{"input", {{"artifactId", id}, {"versionId", "other"}}}}),
              "That visual is unavailable");
}

TEST_F(MediaCommandsTest, PreviewDecodesOnlyAnImageNoRecordedHashVouchesFor) {
    json view = ok("import_step_media_input", import_body(tovik::testing::make_png(64, 64), "image/png").dump());
    const std::string id = view.at("artifact").at("id");
    const std::string path = view.at("artifact").at("previewReference");
    // The file replaced by one whose signature is right but whose pixels do not decode.
    const std::string unreadable = std::string("\x89PNG\r\n\x1a\n") + std::string(50, 'x');
    MUST(write_whole_file(path, unreadable));
    const json request = {{"input", {{"artifactId", id}}}};

    // With a matching hash the bytes go out as they are stored, though they would not decode. The
    // 64 x 64 in the answer therefore comes from the record made at import, since this file has no
    // size to read.
    sql("UPDATE creative_artifact_versions SET content_hash='" + support::sha1_hex(unreadable) + "'");
    json preview = ok("get_creative_artifact_preview", request.dump());
    EXPECT_EQ(preview.at("dataUrl"), "data:image/png;base64," + support::encode_base64(unreadable));
    EXPECT_EQ(preview.at("dimensions"), (json{{"height", 64}, {"width", 64}}));

    // Without a recorded hash there is nothing to compare the file with, so decoding is the
    // remaining check and the same bytes are now refused.
    sql("UPDATE creative_artifact_versions SET content_hash=NULL");
    EXPECT_EQ(refusal("get_creative_artifact_preview", request), "The saved image is not readable");
}

TEST_F(MediaCommandsTest, VideoPreviewsAreBoundedForTheWindow) {
    // Exactly 30 MiB, the largest size that is still previewed; the next video is one byte longer.
    const std::string small = tovik::testing::make_mp4(30 * 1024 * 1024);
    json view = ok("import_step_media_input", import_body(small, "video/mp4", "user_supplied", "video-1").dump());
    const std::string id = view.at("artifact").at("id");
    EXPECT_EQ(ok("get_creative_artifact_preview", json{{"input", {{"artifactId", id}}}}.dump()).at("mediaType"),
              "video");
    view = ok("import_step_media_input",
              import_body(tovik::testing::make_mp4(30 * 1024 * 1024 + 1), "video/mp4", "user_supplied", "video-1").dump());
    // The id is the one from the first import. The longer video was added to the same artifact and
    // became its current version, so asking without a versionId now reaches it.
    EXPECT_EQ(refusal("get_creative_artifact_preview", {{"input", {{"artifactId", id}}}}),
              "This video is saved safely but is too large for an in-app preview. Its local file remains available "
              "in history.");
}

TEST_F(MediaCommandsTest, WebsiteImportOnlyFromApprovedSources) {
    // Three ways a source can stand: ready for this worker, draft for this worker, and ready for
    // another worker. Just the first permits an import here.
    sql("INSERT INTO marketing_sources(id,worker_id,source_type,label,url,status,created_at,updated_at) VALUES "
        "('s1','w','website','Shop','https://shop.example/p','ready',1,1),"
        "('s2','w','website','Draft','https://shop.example/draft','draft',1,1),"
        "('s3','other','website','Other','https://other.example/','ready',1,1)");
    auto body = [](const char* page, const char* image) {
        return json{{"input", {{"workerId", "w"}, {"planStepId", "image-1"}, {"stepType", "image_generation"},
                               {"pageUrl", page}, {"imageUrl", image}}}};
    };
    const std::string png = tovik::testing::make_png(64, 64);
    struct Case {
        const char* name;
        json body;
        PublicImageResponse answer;
        std::string error;
        // How many times the web may be asked. Zero means the refusal must come before any request
        // leaves.
        int fetches;
    };
    // The private page is not a listed source either, yet it gets the address sentence, so the
    // address is checked first. A length of 20 MiB + 1 is refused on the announcement alone, with
    // an empty body; the next case announces nothing and relies on the flag that the body ran
    // over. IMAGE/PNG and a missing type are refused although the bytes are a good PNG, so the
    // type is matched with its case and is not worked out from the contents.
    const Case cases[] = {
        {"private page", body("http://10.0.0.1/", "https://shop.example/a.png"), {},
         "Local and private network sources are not supported by website ingestion", 0},
        {"draft source", body("https://shop.example/draft", "https://shop.example/a.png"), {},
         "Choose an image from a website already approved for this Marketing task", 0},
        {"another task's source", body("https://other.example/", "https://other.example/a.png"), {},
         "Choose an image from a website already approved for this Marketing task", 0},
        {"not found", body("https://shop.example/p", "https://shop.example/a.png"), {404, "image/png"},
         "The product image returned HTTP 404", 1},
        {"announced too long", body("https://shop.example/p", "https://shop.example/a.png"),
         {200, "image/png", 20u * 1024 * 1024 + 1}, "That product image is too large to import safely", 1},
        {"body too long", body("https://shop.example/p", "https://shop.example/a.png"),
         {200, "image/png", std::nullopt, "", true}, "That product image is too large to import safely", 1},
        {"capital type", body("https://shop.example/p", "https://shop.example/a.png"), {200, "IMAGE/PNG", {}, png},
         "Choose a PNG, JPEG, WebP, GIF, MP4, MOV, WebM, or PDF file whose contents match its file type", 1},
        {"no type", body("https://shop.example/p", "https://shop.example/a.png"), {200, std::nullopt, {}, png},
         "Choose a PNG, JPEG, WebP, GIF, MP4, MOV, WebM, or PDF file whose contents match its file type", 1},
        {"a picture past the decoding budget", body("https://shop.example/p", "https://shop.example/a.png"),
         {200, "image/png", {}, tovik::testing::make_png_header_only(10000, 10000, 16, 6)},
         "The selected image is not readable", 1},
        {"a picture that does not decode", body("https://shop.example/p", "https://shop.example/a.png"),
         {200, "image/png", {}, png.substr(0, 60)}, "The selected image is not readable", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter belongs to the fixture and would otherwise carry over from one case to the
        // next.
        fetches = 0;
        web_answer = c.answer;
        EXPECT_EQ(refusal("import_step_media_from_url", c.body), c.error);
        EXPECT_EQ(fetches, c.fetches);
    }
    // A parameter after the type is accepted, so what follows the semicolon is ignored. The image
    // address ends in a slash and offers no file name, which is why the stored name is
    // product-image.png, with an extension that fits the type.
    web_answer = {200, "image/png; charset=binary", {}, png};
    json view = ok("import_step_media_from_url", body("https://shop.example/p", "https://shop.example/img/").dump());
    const json& artifact = view.at("artifact");
    EXPECT_EQ(artifact.at("originalFilename"), "product-image.png");
    EXPECT_EQ(artifact.at("provenanceType"), "source_import");
    EXPECT_EQ(artifact.at("provenance"),
              (json{{"aiGenerated", false}, {"enteredByUser", false}, {"imageUrl", "https://shop.example/img/"},
                    {"pageUrl", "https://shop.example/p"}, {"sourceType", "approved_marketing_website"}}));
}

TEST_F(MediaCommandsTest, TheCatalogueIsOneFixedDocument) {
    const std::string first = call("get_creative_connector_foundation", "{}");
    // Arguments make no difference: the answer must be the same text, byte for byte.
    EXPECT_EQ(call("get_creative_connector_foundation", R"({"anything":1})"), first);
    // The raw answer has three characters in front of the JSON, which have to be dropped before it
    // will parse.
    json catalogue = json::parse(first.substr(3));
    std::vector<std::string> keys;
    for (const auto& [key, value] : catalogue.items())
        keys.push_back(key);
    // nlohmann::json keeps object keys sorted, so the list is alphabetical. Comparing the whole
    // list also catches a key that is added, not just one that goes missing.
    EXPECT_EQ(keys, (std::vector<std::string>{"artifactContract", "compositingRoutes", "connectors",
                                              "creativeCapabilities", "imageModels", "layoutDestinations",
                                              "mediaGenerationAvailable", "publishingAvailable", "videoModels"}));
    // These look in the raw text, so they also fix how it is written: compact, with sorted keys,
    // and numbers such as 105 without a decimal point.
    EXPECT_NE(first.find(R"({"available":false,"capabilities":[],"id":"canva"})"), std::string::npos);
    EXPECT_NE(first.find(R"({"available":false,"id":"edit_video"})"), std::string::npos);
    EXPECT_NE(first.find(R"("outputMilliUsdPerSecond":{"1080p":105,"720p":70})"), std::string::npos);
    EXPECT_NE(first.find(R"("pricesPerSecondUsd":{"720p":0.1})"), std::string::npos);
    EXPECT_EQ(catalogue.at("connectors").size(), 15u);
    EXPECT_EQ(catalogue.at("creativeCapabilities").size(), 11u);
    // The key must be absent from the second model, so writing it there as false would fail too.
    EXPECT_FALSE(catalogue.at("imageModels")[1].contains("default"));
}

}  // namespace
}  // namespace tovik::creative
