// The file rules of backups and restores: relative paths, containment, copies that never
// overwrite, and the durable replacement of recovery records.

#include "data_safety/recovery_files.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/test_environment.h"

namespace tovik::data_safety {
namespace {

// Binary mode keeps each byte as it is on disk, so the comparisons below are exact. A file that
// cannot be opened reads as an empty string, the same as an empty file.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The answer column holds the reduced path when the call succeeds and the error text when it
// fails; the loop compares whichever one came back.
TEST(RecoveryFilesTest, RelativePathsAreReducedToPlainNames) {
    struct Case {
        std::string path;
        std::string answer;
    };
    // Empty parts, an inner "." and a trailing slash are dropped, so
    // "content-assets//images/./a.png/" becomes "content-assets/images/a.png". A leading "." is
    // refused instead, and so is ".." as a whole part. In "screenshots/a\..\b.png" the dots are
    // inside one name, so that path passes unchanged.
    const Case cases[] = {
        // A backslash is part of a file name here, never a separator.
        {"content-assets\\a.png", "content-assets\\a.png"},
        {"screenshots/a\\..\\b.png", "screenshots/a\\..\\b.png"},
        {"content-assets//images/./a.png/", "content-assets/images/a.png"},
        {"./a.png", "Invalid backup file path"},
        {"screenshots/../a.png", "Invalid backup file path"},
        {"/screenshots/a.png", "Invalid backup file path"},
        {"//", "Invalid backup file path"},
        {"", "Backup file identity is missing"},
        {"screenshots/\xff.png", "Unreadable backup filename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto answer = backup_relative_path(c.path);
        EXPECT_EQ(answer ? *answer : answer.error(), c.answer);
    }
}

TEST(RecoveryFilesTest, FilesResolveOnlyInsideTheirFolderAndCopiesNeverOverwrite) {
    tovik::testing::TemporaryDirectory root;
    auto folder = root.path() / "backup";
    std::filesystem::create_directories(folder / "screenshots");
    // Each temporary stream closes at the end of its statement, so the bytes are in the file
    // before the next line uses it.
    std::ofstream(root.path() / "outside.png") << "outside";
    std::ofstream(folder / "screenshots/in.png") << "inside";
    std::ofstream(folder / "screenshots/a\\b.png") << "named with a backslash";
    // The link's own path lies inside the backup folder while its target lies beside that folder.
    // Containment therefore has to be judged on the resolved path, not on the spelling.
    std::filesystem::create_symlink(root.path() / "outside.png", folder / "screenshots/out.png");

    EXPECT_EQ(resolve_backup_file(folder, "screenshots/out.png").error(), "Backup file escaped its folder");
    EXPECT_EQ(*resolve_backup_file(folder, "screenshots/a\\b.png"), folder / "screenshots/a\\b.png");
    // With a backslash this is one name directly under the folder, where no such file exists,
    // although screenshots/in.png does.
    EXPECT_FALSE(resolve_backup_file(folder, "screenshots\\in.png"));
    EXPECT_NE(resolve_backup_file(folder, "screenshots/none.png").error().find("No such file"), std::string::npos);
    EXPECT_EQ(check_not_symbolic_link(folder / "screenshots/out.png").error(), "Recovery paths cannot be symbolic links.");
    // A missing path passes, because this check refuses links and does not ask for existence.
    EXPECT_TRUE(check_not_symbolic_link(folder / "missing"));

    // The destination already holds "inside". The copy must fail and leave those bytes, which the
    // next line reads back.
    EXPECT_FALSE(copy_new_file(root.path() / "outside.png", folder / "screenshots/in.png"));
    EXPECT_EQ(read_all(folder / "screenshots/in.png"), "inside");
    EXPECT_FALSE(create_new_folder(folder));
    // One link anywhere in the tree, here screenshots/out.png, makes the flush of the whole tree
    // fail.
    EXPECT_EQ(flush_folder_tree(folder).error(), "Recovery paths cannot be symbolic links.");
    EXPECT_EQ(durable_rename(folder / "screenshots/out.png", folder / "x.png").error(),
              "Recovery paths cannot be symbolic links.");
    EXPECT_EQ(*file_sha256_hex(root.path() / "outside.png"),
              "31207a2065f46a5b948fce6fe5c13e85abaf5631e2f894b47dcd4fce14f6c57b");
}

// A small file read whole: only a file past the limit fails as too large (the kind its
// readers decide on); the file system's own failures are of no kind.
TEST(RecoveryFilesTest, OnlyAFilePastItsLimitFailsAsTooLarge) {
    tovik::testing::TemporaryDirectory root;
    std::ofstream(root.path() / "small.json") << "{}";
    std::ofstream(root.path() / "large.json") << std::string(40, 'x');
    const std::string too_large = "Backup manifest is too large.";
    // With a limit of 32 the 2 bytes of small.json pass and the 40 bytes of large.json do not. The
    // text for the oversized case is supplied by the caller.
    EXPECT_EQ(MUST(read_small_file(root.path() / "small.json", 32, too_large)), "{}");
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string failure;
        ErrorKind kind;
    } cases[] = {
        {"past its limit", root.path() / "large.json", too_large, ErrorKind::too_large},
        {"missing", root.path() / "none.json",
         "Could not open " + (root.path() / "none.json").string() + ": No such file or directory",
         ErrorKind::unspecified},
        {"a folder", root.path(), "Could not read " + root.path().string() + ": Is a directory",
         ErrorKind::unspecified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = read_small_file(c.path, 32, too_large);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), c.failure);
        EXPECT_EQ(text.error().kind(), c.kind);
    }
}

TEST(RecoveryFilesTest, RecoveryRecordsAreReplacedWholeThroughTheirWritingFile) {
    tovik::testing::TemporaryDirectory root;
    auto target = root.path() / "pending-restore.json";
    // A writing file left by an interrupted write must not block the next one. Its name is the
    // target's with .json replaced by .writing.
    std::ofstream(root.path() / "pending-restore.writing") << "left over";
    ASSERT_TRUE(write_recovery_json_file(target, {{"b", 1}, {"a", "x"}}));
    // The JSON library keeps object keys sorted, so "a" comes first although "b" was given first.
    EXPECT_EQ(read_all(target), R"({"a":"x","b":1})");
    EXPECT_FALSE(std::filesystem::exists(root.path() / "pending-restore.writing"));

    // A folder under the writing file's name cannot be replaced by a plain file. The write fails
    // before it reaches the target, which keeps the earlier record.
    std::filesystem::create_directory(root.path() / "pending-restore.writing");
    EXPECT_EQ(write_recovery_json_file(target, nlohmann::json::object()).error(),
              "The recovery journal preparation is not a regular file.");
    EXPECT_EQ(read_all(target), R"({"a":"x","b":1})");
}

}  // namespace
}  // namespace tovik::data_safety
