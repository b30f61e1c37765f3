// The import of a product image from an approved website with the fetch the application
// hands the creative area: a loopback stand-in plays the website, whose answers may break
// off before their announced length.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/ai_commands_fixture.h"
#include "app/creative_services.h"
#include "creative/import/media_import.h"
#include "marketing/fetch/public_web_source.h"

namespace tovik::app {
namespace {

using tovik::testing::StubProvider;

// Points the website's host name at the local stub, so that an import runs the application's own
// fetch without leaving this machine.
class ProductImageDownloadTest : public tovik::testing::AiCommandsFixture {
protected:
    void SetUp() override {
        AiCommandsFixture::SetUp();
        store::Database db = MUST(store::open_database());
        // The source row has the same page address that import_image() names.
        MUST(db.execute_batch(
            "INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','Shop','p',1,1);"
            "INSERT INTO marketing_sources(id,worker_id,source_type,label,url,status,created_at,updated_at) "
            "VALUES ('s1','w','website','Shop','http://shop.example/p','ready',1,1);"));
        // The first function resolves every host name to loopback, so shop.example reaches the
        // stub; the second holds for that one address alone.
        marketing::fetch::install_fetch_network_for_tests(marketing::fetch::FetchNetwork{
            [](std::string_view, std::uint16_t) -> Result<std::vector<std::string>> {
                return std::vector<std::string>{"127.0.0.1"};
            },
            [](std::string_view address) { return address == "127.0.0.1"; }});
    }
    void TearDown() override {
        // The replacement is installed through a free function and not kept in the fixture, so it
        // is taken out here before later tests run.
        marketing::fetch::install_fetch_network_for_tests(std::nullopt);
        AiCommandsFixture::TearDown();
    }
    Result<nlohmann::json> import_image() {
        std::string base = stub.base_address();  // http://127.0.0.1:<port>/v1
        // The text before the port is 17 characters and "/v1" is 3, hence 20: with port 43210 the
        // base has 25 characters and substr(17, 5) gives the port.
        std::string port = base.substr(17, base.size() - 20);
        // The image address carries the stub's port, while the page address stays as the source
        // row has it.
        records::ImportStepMediaUrlInput input{"w", "image-1", "image_generation", std::nullopt,
                                               "http://shop.example/p", "http://shop.example:" + port + "/boots.png"};
        return creative::import_step_media_from_url(input, creative_services().public_image_fetch);
    }
};

TEST_F(ProductImageDownloadTest, AnAnswerCutShortIsJudgedByItsHead) {
    // 20,971,520 bytes; the first case announces one more.
    constexpr std::size_t limit = 20u * 1024 * 1024;
    struct Case {
        const char* name;
        int status;
        std::size_t announced;
        std::string error;
    } cases[] = {
        {"announced one byte over the limit", 200, limit + 1, "That product image is too large to import safely"},
        {"announced within the limit", 200, 4000, "Tovik could not read that product image"},
        {"not found", 404, 4000, "The product image returned HTTP 404"},
    };
    // All three bodies break off, yet only the second case reports an unreadable image: there 4000
    // bytes are announced with status 200, so the head gives no earlier reason to refuse. The size
    // and the 404 take precedence over the broken body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Half of the announced body is sent, then the connection closes.
        stub.reply({c.status, std::string(c.announced, 'x'), StubProvider::Mode::CloseEarly,
                    {{"Content-Type", "image/png"}}});
        auto imported = import_image();
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(imported.error(), c.error);
    }
    // Checked once after the loop, so it covers all three failed imports.
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifacts"), 0);
}

}  // namespace
}  // namespace tovik::app
