// A start removes what interrupted imports left in the program's own folders: files and
// folders that no row records go, recorded files stay.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/setup.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/database.h"

namespace tovik::app {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const char* text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(UnrecordedFiles, TheNextStartRemovesFilesWithoutTheirRows) {
    tovik::testing::TemporaryDirectory home;
    tovik::testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", home.path().string());
    MUST(initialize_database());
    const fs::path data = home.path() / "app.tovik.desktop";
    const fs::path kept = data / "candidate-profiles" / "candidate-profile_1_1" / "profile.txt";
    write(kept, "kept");
    MUST(MUST(store::open_database())
             .execute_batch("INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,"
                            "content_hash,byte_size,status,created_at,updated_at) VALUES('candidate-profile_1_1',"
                            "'Me','cv.txt','text/plain','" + kept.string() + "','hash',4,'approved',1,1)"));
    write(data / "candidate-profiles" / "candidate-profile_2_1" / "profile.pdf", "left by a killed import");
    write(data / "content-assets" / "creative-artifact_3_4_1" / "v1-hash.png", "left by a killed import");

    MUST(initialize_database());
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(data / "candidate-profiles" / "candidate-profile_2_1"));
    EXPECT_FALSE(fs::exists(data / "content-assets" / "creative-artifact_3_4_1"));
}

}  // namespace
}  // namespace tovik::app
