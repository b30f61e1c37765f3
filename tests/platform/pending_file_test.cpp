/*
 * Checks on real folders that written content appears under a final name only by publishing, that
 * a name already held is refused unless replacement is asked for, and that nothing else stays
 * behind. The tests compare the complete listing of a temporary folder with the names expected, so
 * a leftover temporary file fails them as surely as a missing result. Where a PendingFile is used,
 * its scope ends before the final listing, which therefore also shows what its destruction left.
 */
#include "platform/pending_file.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "test_environment.h"

namespace tovik::platform {
namespace {

// Directory iteration has no set order, so the names are sorted to be compared with a fixed list.
// Names that begin with a dot are included, which lets leftover ".tmp" files show.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// A file that cannot be opened reads as empty text, just like an empty one, so a check on the
// content also needs a non-empty expectation to prove that the file is there.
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
        // Four characters of ".tmp" and six more that follow them.
        EXPECT_EQ(name.size(), 10u);
        MUST(file.write(std::string(10000, 'a')));
        // A second write has to continue after the first: 10000 bytes and then 4 give the 10004
        // checked below.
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
    // A file dropped without being published takes its temporary name with it.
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
        // Even written and synced, the file has no name in the folder yet, not so much as a
        // temporary one.
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"taken.json"});
        // A refused name does not use the file up: the same object is published under another name
        // next, with its content intact.
        EXPECT_EQ(file.publish_as("taken.json").error(), "File exists");
        MUST(file.publish_as("new.json"));
    }
    { PendingFile abandoned = MUST(PendingFile::create_unnamed_in(folder.path())); }
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"new.json", "taken.json"}));
    EXPECT_EQ(contents(folder.path() / "taken.json"), "mine");
    EXPECT_EQ(contents(folder.path() / "new.json"), "theirs");
}

// The first free name of a sequence is taken; names held by other files are never replaced,
// and any other refusal ends the search with the system's text.
TEST(PendingFile, PublishedUnderTheFirstFreeNameOfASequence) {
    // A case ends in one of three ways: a name in `published`, neither field set when the tries
    // run out, or a text in `failure`.
    struct Case {
        const char* name;
        std::vector<std::string> taken;
        bool unnamed;
        std::function<std::string(int)> name_for;
        std::optional<std::string> published;  // nothing: every name taken
        const char* failure;                   // instead, the system's text
        int tries;                             // names asked for
    };
    auto numbered = [](int attempt) { return "export-" + std::to_string(attempt) + ".zip"; };
    // With two names taken, attempts 1 and 2 are refused and 3 succeeds, which is also the last
    // try allowed. With all three taken the search ends after the same 3 tries, but without a
    // name. The missing folder stops it after 1, since only a taken name is worth another try.
    const Case cases[] = {
        {"the first name free", {}, true, numbered, "export-1.zip", nullptr, 1},
        {"two names taken", {"export-1.zip", "export-2.zip"}, true, numbered, "export-3.zip", nullptr, 3},
        {"two names taken, named temporary", {"export-1.zip", "export-2.zip"}, false, numbered, "export-3.zip",
         nullptr, 3},
        {"every name taken", {"export-1.zip", "export-2.zip", "export-3.zip"}, true, numbered, std::nullopt,
         nullptr, 3},
        {"a missing folder in the name", {}, true, [](int) { return std::string("missing/export.zip"); },
         std::nullopt, "No such file or directory", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory folder;
        for (const std::string& name : c.taken)
            std::ofstream(folder.path() / name) << "theirs";
        int tries = 0;
        {
            // The inner block destroys the file before the folder is listed, so a temporary name
            // still present then would be a real leftover.
            PendingFile file = MUST(c.unnamed ? PendingFile::create_unnamed_in(folder.path())
                                              : PendingFile::create_in(folder.path()));
            MUST(file.write("mine"));
            auto published = file.publish_as_first_free(
                [&](int attempt) {
                    ++tries;
                    // Attempts are numbered from 1 and each is asked for once, in order.
                    EXPECT_EQ(attempt, tries);
                    return c.name_for(attempt);
                },
                3);
            if (c.failure) {
                ASSERT_FALSE(published);
                EXPECT_EQ(published.error(), c.failure);
            } else {
                ASSERT_TRUE(published) << published.error();
                // Running out of names is a success holding an empty optional, not an error, so
                // this one comparison covers both a found name and none.
                EXPECT_EQ(*published, c.published);
            }
        }
        EXPECT_EQ(tries, c.tries);
        std::vector<std::string> expected = c.taken;
        if (c.published)
            expected.push_back(*c.published);
        // The published name was added at the end, while the listing it is compared with is
        // sorted.
        std::ranges::sort(expected);
        // The other files are untouched, and nothing else is left in the folder.
        EXPECT_EQ(names_in(folder.path()), expected);
        for (const std::string& name : c.taken)
            EXPECT_EQ(contents(folder.path() / name), "theirs");
        if (c.published) {
            EXPECT_EQ(contents(folder.path() / *c.published), "mine");
        }
    }
}

TEST(WholeFile, IsNamedOnlyWhenWrittenAndReplacesOnlyWhenAsked) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder.path() / "taken.bin") << "mine";
    // Without the last argument an existing file is kept and the call fails; the next write passes
    // `ExistingFile::replace` to overwrite it.
    EXPECT_EQ(write_whole_file_in(folder.path(), "taken.bin", "theirs").error(), "File exists");
    EXPECT_EQ(contents(folder.path() / "taken.bin"), "mine");
    MUST(write_whole_file_in(folder.path(), "taken.bin", "theirs", ExistingFile::replace));
    MUST(write_whole_file_in(folder.path(), "new.bin", std::string(20000, 'n')));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"new.bin", "taken.bin"}));
    EXPECT_EQ(contents(folder.path() / "taken.bin"), "theirs");
    EXPECT_EQ(contents(folder.path() / "new.bin"), std::string(20000, 'n'));
    // The target folder has to exist already; it is not created on the way.
    EXPECT_EQ(write_whole_file_in(folder.path() / "missing", "x.bin", "x").error(), "No such file or directory");
}

}  // namespace
}  // namespace tovik::platform
