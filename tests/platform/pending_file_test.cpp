#include "platform/pending_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test_environment.h"

namespace tovik::platform {
namespace {

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(PendingFile, PublishedOnlyWhenCompleteAndNeverOverAnotherFile) {
    testing::TemporaryDirectory folder;
    {
        PendingFile file = MUST(PendingFile::create_in(folder.path()));
        std::string name = file.temporary_path().filename().string();
        EXPECT_TRUE(name.starts_with(".tmp"));
        EXPECT_EQ(name.size(), 10u);
        MUST(file.write(std::string(10000, 'a')));
        MUST(file.write("tail"));
        MUST(file.sync());
        MUST(file.publish_as("done.csv"));
    }
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"done.csv"});
    EXPECT_EQ(contents(folder.path() / "done.csv"), std::string(10000, 'a') + "tail");

    {
        PendingFile file = MUST(PendingFile::create_in(folder.path()));
        MUST(file.write("new"));
        EXPECT_EQ(file.publish_as("done.csv").error(), "File exists");
    }
    // The refused file is gone and the earlier one untouched.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"done.csv"});
    EXPECT_EQ(contents(folder.path() / "done.csv").size(), 10004u);

    { PendingFile abandoned = MUST(PendingFile::create_in(folder.path())); }
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"done.csv"});
    EXPECT_FALSE(PendingFile::create_in(folder.path() / "missing").has_value());
}

TEST(PendingFile, AnUnnamedFileAppearsOnlyUnderItsNameAndNeverOverAnother) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder.path() / "taken.json") << "mine";
    {
        PendingFile file = MUST(PendingFile::create_unnamed_in(folder.path()));
        MUST(file.write("theirs"));
        MUST(file.sync());
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"taken.json"});
        EXPECT_EQ(file.publish_as("taken.json").error(), "File exists");
        MUST(file.publish_as("new.json"));
    }
    { PendingFile abandoned = MUST(PendingFile::create_unnamed_in(folder.path())); }
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"new.json", "taken.json"}));
    EXPECT_EQ(contents(folder.path() / "taken.json"), "mine");
    EXPECT_EQ(contents(folder.path() / "new.json"), "theirs");
}

TEST(WholeFile, IsNamedOnlyWhenWrittenAndReplacesOnlyWhenAsked) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder.path() / "taken.bin") << "mine";
    EXPECT_EQ(write_whole_file_in(folder.path(), "taken.bin", "theirs").error(), "File exists");
    EXPECT_EQ(contents(folder.path() / "taken.bin"), "mine");
    MUST(write_whole_file_in(folder.path(), "taken.bin", "theirs", ExistingFile::replace));
    MUST(write_whole_file_in(folder.path(), "new.bin", std::string(20000, 'n')));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"new.bin", "taken.bin"}));
    EXPECT_EQ(contents(folder.path() / "taken.bin"), "theirs");
    EXPECT_EQ(contents(folder.path() / "new.bin"), std::string(20000, 'n'));
    EXPECT_EQ(write_whole_file_in(folder.path() / "missing", "x.bin", "x").error(), "No such file or directory");
}

}  // namespace
}  // namespace tovik::platform
