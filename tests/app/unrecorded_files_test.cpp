// A start removes what interrupted imports left in the program's own folders: files and
// folders that no row records go, recorded files stay.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/setup.h"
#include "platform/killed_at_rename.h"
#include "platform/process_marks.h"
#include "platform/shell/key_value_store.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/database.h"

namespace tovik::app {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, since an ofstream does not make them and would then
// write nothing. The stream is a temporary, so the text is flushed and the file closed before this
// returns; a file already at the path is replaced.
void write(const fs::path& path, const char* text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The first start only makes the store and its folders. The second, in the same process, is the
// one under test, because only then do files and a row exist for it to compare.
TEST(UnrecordedFiles, TheNextStartRemovesFilesWithoutTheirRows) {
    tovik::testing::TemporaryDirectory home;
    tovik::testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", home.path().string());
    MUST(initialize_database());
    const fs::path data = home.path() / "app.tovik.desktop";
    const fs::path kept = data / "candidate-profiles" / "candidate-profile_1_1" / "profile.txt";
    write(kept, "kept");
    // The row's stored_path is exactly the path of the file written above, which is what sets that
    // file apart from the two below. The byte_size of 4 is the length of "kept".
    MUST(MUST(store::open_database())
             .execute_batch("INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,"
                            "content_hash,byte_size,status,created_at,updated_at) VALUES('candidate-profile_1_1',"
                            "'Me','cv.txt','text/plain','" + kept.string() + "','hash',4,'approved',1,1)"));
    write(data / "candidate-profiles" / "candidate-profile_2_1" / "profile.pdf", "left by a killed import");
    write(data / "content-assets" / "creative-artifact_3_4_1" / "v1-hash.png", "left by a killed import");

    MUST(initialize_database());
    EXPECT_TRUE(fs::exists(kept));
    // The whole folder has to be gone, so a start that deleted the file and left its empty folder
    // behind would fail here.
    EXPECT_FALSE(fs::exists(data / "candidate-profiles" / "candidate-profile_2_1"));
    EXPECT_FALSE(fs::exists(data / "content-assets" / "creative-artifact_3_4_1"));
}

// Lists direct entries only, by bare name. The sort is needed because directory_iterator gives no
// fixed order. A missing folder throws instead of giving an empty list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Processes killed between writing a file and renaming it into place: a preference save
// (its temporary beside preferences.json) and a carrier taking its mark (".<id>.new" in the
// carriers' folder). The next start removes both and keeps the preferences as they were.
TEST(UnrecordedFiles, TheNextStartRemovesWhatProcessesKilledBeforeARenameLeft) {
    tovik::testing::TemporaryDirectory home;
    tovik::testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", home.path().string());
    MUST(initialize_database());
    const fs::path data = home.path() / "app.tovik.desktop";
    const fs::path carriers = data / ".run-carriers";
    write(data / "preferences.json", "{\"theme\": \"dark\"}");

    // The save is cut off before its rename, so "lastTab" must not appear in preferences.json at
    // the end of the test.
    ASSERT_TRUE(tovik::testing::killed_at_first_rename([] {
        platform::shell::KeyValueStorePlugin plugin;
        auto store = plugin.open("preferences.json").value();
        store->set("lastTab", "runs");
        (void)store->save();
    }));
    ASSERT_TRUE(tovik::testing::killed_at_first_rename([&] { (void)platform::hold_this_process_mark(carriers); }));
    // Each name adds 0 or 1. The prefix ends in a dot, so preferences.json itself does not count,
    // and the lock file is excluded by name: of preferences.json, preferences.json.lock and one
    // temporary, only the last adds 1. Without this check the removal below could pass with
    // nothing to remove.
    std::size_t temporaries = 0;
    for (const std::string& name : names_in(data))
        temporaries += name.starts_with("preferences.json.") && name != "preferences.json.lock";
    ASSERT_EQ(temporaries, 1u);
    ASSERT_EQ(names_in(carriers).size(), 1u);

    MUST(initialize_database());
    for (const std::string& name : names_in(data))
        EXPECT_TRUE(!name.starts_with("preferences.json.") || name == "preferences.json.lock") << name;
    // An empty list also shows that the carriers' folder itself is still there, as names_in would
    // throw without it.
    EXPECT_EQ(names_in(carriers), std::vector<std::string>{});
    std::ifstream preferences(data / "preferences.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(preferences), {}), "{\"theme\": \"dark\"}");
}

}  // namespace
}  // namespace tovik::app
