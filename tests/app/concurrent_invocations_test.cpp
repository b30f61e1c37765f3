// Résumé imports made by twenty tool processes at once, as several windows and tools of one
// user may: one of them starts the store as the program does while the others import
// beside it, and every profile answered is stored with its file.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/invoke_process.h"
#include "app/setup.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "support/base64.h"

namespace {

namespace fs = std::filesystem;

TEST(ConcurrentInvocations, TwentyResumeImportsAtOnceEachKeepTheirFile) {
    tovik::testing::TemporaryDirectory home;
    int answered = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<pid_t> children;
        for (int i = 0; i < 20; ++i) {
            const std::string text = "Résumé " + std::to_string(round) + "-" + std::to_string(i);
            const nlohmann::json input = {{"input",
                                           {{"originalFilename", "cv.txt"},
                                            {"mimeType", "text/plain"},
                                            {"dataBase64", tovik::support::encode_base64(text)}}}};
            children.push_back(tovik::testing::start_invoke({home.path(), home.path() / "state"},
                                                            "import_candidate_profile", input.dump(),
                                                            home.path() / ("answer-" + std::to_string(i))));
        }
        for (pid_t child : children)
            ::waitpid(child, nullptr, 0);
        // While the first call of all is still creating the store, the others find none
        // and are told so (the tool never makes a second store beside the one being made);
        // once it exists, every call imports.
        for (int i = 0; i < 20; ++i) {
            const std::string answer = tovik::testing::file_text(home.path() / ("answer-" + std::to_string(i)));
            if (answer.starts_with(R"({"id":"candidate-profile_)"))
                ++answered;
            else if (round > 0 || answer != std::string(tovik::app::running_instance_preparing_text) + "\n")
                ADD_FAILURE() << answer;
        }
        auto db = MUST(tovik::store::open_database_at(home.path() / "app.tovik.desktop" / "tovik.sqlite",
                                                      tovik::store::OpenMode::ReadWrite));
        auto rows = MUST(db.prepare("SELECT stored_path,byte_size FROM candidate_profiles"));
        int count = 0;
        for (; MUST(rows.step()); ++count) {
            const fs::path stored = MUST(rows.row().text(0));
            std::error_code error;
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(stored, error)), MUST(rows.row().integer(1))) << stored;
        }
        EXPECT_EQ(count, answered);
    }
}

}  // namespace
