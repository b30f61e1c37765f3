// Image generation through the dispatcher against a loopback provider stand-in: what is
// refused before any cost is reserved or anything sent, what each provider answer does
// to the reservation, and the image kept as a version of the step's artifact.

#include <gtest/gtest.h>

#include "ai/provider_errors.h"
#include "creative/images/image_generation.h"
#include "creative/images/image_provider.h"
#include "creative/records/media_files.h"
#include "media_fixture.h"
#include "support/base64.h"

namespace tovik::creative {
namespace {

using nlohmann::json;

// Each test sends generate_step_image or an import through the dispatcher, while the stub plays
// the provider and records what it was sent. Tests compare three things: the reply, the
// reservation row and the stub's requests.
class ImageGenerationTest : public tovik::testing::CreativeFixture {
protected:
    void SetUp() override {
        CreativeFixture::SetUp();
        register_all();
        ready_openai("sk-test-1234567890abcdef");
        // Gives the account the image capability. Without an account that has it, a request is
        // refused, as the google case below shows.
        sql("UPDATE ai_provider_configurations SET capabilities_json='[\"image_generation\"]'");
    }
    // Builds a valid request and lays the given fields over it. update replaces keys that are
    // already there, so {"prompt", " \n "} takes the place of the default prompt.
    static json request(json extra = json::object()) {
        json input = {{"workerId", "w"}, {"planStepId", "image-1"}, {"stepType", "image_generation"},
                      {"prompt", "A red kettle on a table"}};
        // update throws on anything but an object, so other values are left out.
        if (extra.is_object())
            input.update(extra);
        return {{"input", input}};
    }
    // The shape in which OpenAI returns an image: base64 text in the first entry of data.
    static std::string openai_image(const std::string& bytes) {
        return json{{"data", json::array({{{"b64_json", support::encode_base64(bytes)}}})}}.dump();
    }
};

TEST_F(ImageGenerationTest, RefusedBeforeAnyReservationOrRequest) {
    struct Case {
        const char* name;
        json extra;
        std::string error;
    };
    // Cases change as little as possible from a valid request, so the refusal can be tied to the
    // field named. The 4,001 characters are one past the limit, and the estimate of 0.216 lies
    // above the limit of 0.1. The lite case is refused for its quality although no google account
    // exists, so prices are looked up before accounts.
    const Case cases[] = {
        {"blank prompt", {{"prompt", " \n "}}, "Describe the image you want Tovik to prepare"},
        {"4,001 characters", {{"prompt", std::string(4001, 'a')}}, "Keep the image description under 4,000 characters"},
        {"model of another provider", {{"modelId", "gemini-3.1-flash-image"}},
         "That image model does not match the selected provider"},
        {"third provider", {{"providerId", "anthropic"}}, "That image model does not match the selected provider"},
        {"unpriced size", {{"size", "512x512"}}, "Choose a supported image size and quality"},
        {"lite at high quality", {{"providerId", "google"}, {"modelId", "gemini-3.1-flash-lite-image"},
                                  {"quality", "high"}},
         "Choose a supported image size and quality"},
        {"negative limit", {{"maxCostUsd", -1}}, "Choose a valid per-image limit or select No limit."},
        {"above the limit", {{"quality", "high"}, {"size", "1024x1024"}, {"maxCostUsd", 0.1}},
         "This image is estimated at $0.216, above the $0.100 limit. Choose a lower quality or explicitly raise the "
         "limit."},
        {"unknown reference", {{"referenceArtifactId", "nope"}},
         "Add a product or brand image before creating Marketing artwork"},
        {"no google account", {{"providerId", "google"}},
         "Connect a google account that supports image generation before continuing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("generate_step_image", request(c.extra)), c.error);
    }
    // A refusal must cost nothing: no reservation row is left, and the stub was never called.
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_cost_reservations"), 0);
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(ImageGenerationTest, AGeneratedImageBecomesTheStepsNewVersion) {
    // Width and height differ so that swapping them would show in the dimensions.
    const std::string png = tovik::testing::make_png(96, 64);
    stub.reply({200, openai_image(png)});
    json view = ok("generate_step_image", request({{"title", "Kettle"}}).dump());
    const json artifact = view.at("artifact");
    EXPECT_EQ(artifact.at("mediaType"), "image");
    EXPECT_EQ(artifact.at("status"), "review_required");
    EXPECT_EQ(artifact.at("provenanceType"), "ai_generated");
    EXPECT_EQ(artifact.at("dimensions"), (json{{"height", 64}, {"width", 96}}));
    // An exact comparison, so a change in the price table or in the default size or quality fails
    // here.
    EXPECT_EQ(artifact.at("usage").at("estimatedCostUsd"), 0.046);
    EXPECT_EQ(view.at("inputMode"), "generated");
    const std::string path = artifact.at("previewReference");
    // The file lies in a folder named after the artifact, and its name ends in the version number,
    // here -v1.png.
    EXPECT_TRUE(path.starts_with((content_folder() / artifact.at("id").get<std::string>()).string() +
                                 "/marketing-image-"));
    EXPECT_TRUE(path.ends_with("-v1.png"));
    // A saved image settles the reservation as completed. The later tests show the other two
    // outcomes.
    EXPECT_EQ(text("SELECT status FROM media_cost_reservations"), "completed");

    // Read before the second image is made, so the list holds just the first request.
    auto sent = stub.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v1/images/generations");
    json body = json::parse(sent[0].body);
    EXPECT_EQ(body.at("n"), 1);
    EXPECT_EQ(body.at("output_format"), "png");
    // The user's prompt is not sent bare: the provider gets it with closing instructions that the
    // test's own prompt does not contain.
    EXPECT_TRUE(body.at("prompt").get<std::string>().ends_with("must not appear in this image."));

    // A second image of the step is version 2 of the same artifact and clears an approval.
    sql("UPDATE creative_artifacts SET status='approved',approved_version_id=current_version_id");
    // The new requestKey marks this as a separate request. A plain repeat is refused, as
    // AnIdenticalRequestIsNotSentTwice shows.
    view = ok("generate_step_image", request({{"requestKey", "again"}}).dump());
    EXPECT_EQ(view.at("artifact").at("id"), artifact.at("id"));
    EXPECT_EQ(view.at("artifact").at("version"), 2);
    // No title was sent this time, so the artifact keeps the one from its first version.
    EXPECT_EQ(view.at("artifact").at("title"), "Kettle");
    EXPECT_EQ(view.at("artifact").at("approvedVersionId"), nullptr);
}

// The line between the two outcomes is whether the provider took the request. A 429 marks the
// reservation failed, while a 200 whose content cannot be used leaves it provider_accepted, since
// that call may have been billed.
TEST_F(ImageGenerationTest, ProviderAnswersSettleTheReservation) {
    const std::string png = tovik::testing::make_png(8, 8);
    struct Case {
        const char* name;
        tovik::testing::StubProvider::Reply reply;
        std::string error;
        const char* status;
    };
    // The 200 cases go step by step deeper into the answer: the response, the base64 text, the
    // file type, the decoding and last the size. The cut-off PNG keeps its signature but has no
    // whole picture, and the last one merely claims 10000 by 10000, or 100 million pixels, in its
    // header.
    const Case cases[] = {
        {"rate limited", {429, R"({"error":{"code":"rate_limit_exceeded"}})"},
         std::string(ai::provider_failure_message(ai::parse_provider_error_body(429, R"({"error":{"code":"rate_limit_exceeded"}})"))),
         "failed"},
        {"no image data", {200, R"({"data":[{"url":"https://x/y.png"}]})"},
         "OpenAI returned no image data. Nothing was saved.", "provider_accepted"},
        {"empty body", {200, ""}, "OpenAI returned an unreadable image response. Nothing was saved.",
         "provider_accepted"},
        {"line break in the data", {200, R"({"data":[{"b64_json":"iVBO\nRw0K"}]})"},
         "The provider returned invalid image data. Nothing was saved.", "provider_accepted"},
        {"jpeg labelled png", {200, openai_image("\xff\xd8\xff\xe0" + std::string(100, 'x'))},
         "Choose a PNG, JPEG, WebP, GIF, MP4, MOV, WebM, or PDF file whose contents match its file type",
         "provider_accepted"},
        {"signature without a picture", {200, openai_image(png.substr(0, 40))},
         "The generated image could not be opened. Nothing was saved.", "provider_accepted"},
        {"a picture past the decoding budget",
         {200, openai_image(tovik::testing::make_png_header_only(10000, 10000, 16, 6))},
         "The generated image exceeded Tovik's safe local size limit. Nothing was saved.", "provider_accepted"},
    };
    // A fresh key for each case, because otherwise the same prompt would be refused as an
    // identical request and the reply would never be read.
    int key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply(c.reply);
        EXPECT_EQ(refusal("generate_step_image", request({{"requestKey", std::to_string(++key)}})), c.error);
        // The newest row is the reservation made by this case, as the earlier ones stay in the
        // table.
        EXPECT_EQ(text("SELECT status FROM media_cost_reservations ORDER BY rowid DESC LIMIT 1"), c.status);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifacts"), 0);
    // The folder may exist as long as it is empty. The existence check has to come first, because
    // is_empty throws on a missing path.
    EXPECT_FALSE(std::filesystem::exists(content_folder()) && !std::filesystem::is_empty(content_folder()));
}

// The provider's request id comes from its `x-request-id` header when the header is
// plain visible text, and is kept in the saved version's provenance.
TEST_F(ImageGenerationTest, TheProvidersRequestIdIsKeptWithTheVersion) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        // The value expected in the provenance, or null where the header is missing or refused.
        json kept;
    };
    // A tab is accepted along with visible text. One byte outside ASCII drops the whole id; it is
    // not cut down to the readable part.
    const Case cases[] = {
        {"visible text and a tab", {{"x-request-id", "req_7f3a\tb"}}, "req_7f3a\tb"},
        {"a byte outside visible ASCII", {{"x-request-id", "req_\xc3\xa9"}}, nullptr},
        {"no header", {}, nullptr},
    };
    int key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply({200, openai_image(tovik::testing::make_png(8, 8)), tovik::testing::StubProvider::Mode::Answer,
                    c.headers});
        json view = ok("generate_step_image", request({{"requestKey", std::to_string(++key)}}).dump());
        // at throws on a missing key, so providerRequestId must be present even when its value is
        // null.
        EXPECT_EQ(view.at("artifact").at("provenance").at("providerRequestId"), c.kept);
    }
}

TEST_F(ImageGenerationTest, AnIdenticalRequestIsNotSentTwice) {
    stub.reply({200, openai_image(tovik::testing::make_png(8, 8))});
    ok("generate_step_image", request().dump());
    // Both requests have the same input and no requestKey. The first has already finished, and the
    // second is still refused.
    EXPECT_EQ(refusal("generate_step_image", request()),
              "An identical generation request is already being handled. Tovik did not send another billable call.");
    // The count stays at one, so the refusal came before anything was sent.
    EXPECT_EQ(stub.requests().size(), 1u);
}

TEST_F(ImageGenerationTest, AReferenceImageIsSentAsAnEditAndRecorded) {
    const std::string reference = tovik::testing::make_png(64, 64);
    // The reference has to be stored first, because a request names it by artifact id and does not
    // carry its bytes.
    json imported = ok("import_step_media_input",
                       json{{"input", {{"workerId", "w"}, {"planStepId", "brand-source"}, {"stepType", "image_generation"},
                                       {"inputMode", "user_supplied"}, {"originalFilename", "logo.png"},
                                       {"mimeType", "image/png"}, {"dataBase64", support::encode_base64(reference)}}}}
                           .dump());
    const std::string reference_id = imported.at("artifact").at("id");
    // A reference owned by another worker gets the same refusal as an id that does not exist.
    EXPECT_EQ(refusal("generate_step_image", request({{"referenceArtifactId", reference_id}, {"workerId", "other"}})),
              "Add a product or brand image before creating Marketing artwork");

    stub.reply({200, openai_image(tovik::testing::make_png(8, 8))});
    json view = ok("generate_step_image", request({{"referenceArtifactId", reference_id}}).dump());
    auto sent = stub.requests();
    ASSERT_EQ(sent.size(), 1u);
    // With a reference the request goes to the edits path as a multipart form, where a plain
    // prompt goes to generations as JSON.
    EXPECT_EQ(sent[0].path, "/v1/images/edits");
    EXPECT_TRUE(sent[0].headers.at("content-type").starts_with("multipart/form-data; boundary="));
    EXPECT_NE(sent[0].body.find("name=\"image[]\"; filename=\"marketing-reference\""), std::string::npos);
    EXPECT_EQ(view.at("artifact").at("provenance").at("sourceType"), "ai_reference_edit");
    // The new version records the reference's version id, not its artifact id, so it stays clear
    // which picture was used after the reference changes.
    EXPECT_EQ(text("SELECT source_refs_json FROM creative_artifact_versions WHERE artifact_id='" +
                   view.at("artifact").at("id").get<std::string>() + "'"),
              "[\"" + imported.at("artifact").at("currentVersionId").get<std::string>() + "\"]");

    // A reference whose stored path leads out of the content folder is not read.
    MUST(write_whole_file(folder.path() / "elsewhere.png", reference));
    sql("UPDATE creative_artifact_versions SET output_file_reference='" + (folder.path() / "elsewhere.png").string() +
        "' WHERE artifact_id='" + reference_id + "'");
    // The new requestKey keeps this from being taken for a repeat of the request above.
    EXPECT_EQ(refusal("generate_step_image", request({{"referenceArtifactId", reference_id}, {"requestKey", "2"}})),
              "The selected product image is outside Tovik's managed content folder");
}

// Needs no fixture: it checks how a request is built and how an answer is read, without sending
// anything.
TEST(ImageProviderTest, GoogleRequestsAndAnswers) {
    // The base address ends in two slashes, and the expected url has a single one before
    // interactions. The null pointer means there is no reference image.
    ImageProviderRequest google{"google", "gemini-3.1-flash-image", "1024x1536", "low", "p", nullptr,
                                "https://g.example/v1beta//", "key"};
    auto prepared = prepare_image_request(google);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->http.url, "https://g.example/v1beta/interactions");
    json body = json::parse(prepared->http.body);
    // Without a reference the input holds the prompt alone.
    EXPECT_EQ(body.at("input").size(), 1u);
    // 1024x1536 divided by 512 on both sides gives the ratio 2:3, and the low quality maps to the
    // 0.5K size.
    EXPECT_EQ(body.at("response_format"), (json{{"type", "image"}, {"mime_type", "image/jpeg"},
                                                {"aspect_ratio", "2:3"}, {"image_size", "0.5K"}}));
    // Sizes are matched exactly, so a capital X is enough for a refusal.
    google.size = "1024X1536";
    EXPECT_EQ(prepare_image_request(google).error(), "Choose a supported image shape");

    struct Case {
        const char* name;
        const char* body;
        std::string data;  // empty: refused
    };
    // output_image is a fallback for an answer that has steps but no picture in them. Without
    // steps it is not used, although the third case holds the same data as the second.
    const Case answers[] = {
        {"model output image", R"({"steps":[{"type":"model_output","content":[{"type":"image","data":"QQ=="}]}]})",
         "QQ=="},
        {"fallback after an image-less step",
         R"({"steps":[{"type":"model_output","content":[]}],"output_image":{"data":"Qg=="}})", "Qg=="},
        {"no steps", R"({"output_image":{"data":"Qg=="}})", ""},
    };
    for (const Case& c : answers) {
        SCOPED_TRACE(c.name);
        auto image = read_provider_image("google", c.body);
        if (c.data.empty()) {
            EXPECT_EQ(image.error(), "Google returned no image data. Nothing was saved.");
            // A refused answer has no image, so the checks below, which dereference it, must be
            // skipped.
            continue;
        }
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->data_base64, c.data);
        // The answers above name no type, so the reader supplies JPEG itself, in line with the
        // type asked for in the request.
        EXPECT_EQ(image->mime_type, "image/jpeg");
    }
}

}  // namespace
}  // namespace tovik::creative
