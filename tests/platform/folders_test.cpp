/*
 * Checks how the application's folders and the user's documents and downloads folders are derived
 * from environment variables and the user-dirs file. The application folders go through one table
 * runner that sets two variables for each case and compares the path or the failure text. The user
 * folders are checked against a configuration folder in a temporary home, first in a process of
 * its own and then repeatedly in one process while the file changes between calls.
 */
#include "platform/folders.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/test_environment.h"

namespace tovik::platform {
namespace {

using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// One environment and the path it must lead to. A missing value and an empty text are separate
// inputs, and both must count as unusable.
struct BaseCase {
    const char* name;
    std::optional<std::string> xdg;   // the XDG variable
    std::optional<std::string> home;
    std::optional<std::string> expected;  // nothing: the call fails
};

// Runs a table against one locating function. That function takes no arguments, so the variables
// set here are how a case reaches it; all failing cases of a table share one text.
void check_base(const char* variable, Result<std::filesystem::path> (*locate)(),
                const std::vector<BaseCase>& cases, const std::string& failure) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        environment.set(variable, c.xdg);
        environment.set("HOME", c.home);
        auto located = locate();
        if (c.expected) {
            // A failed ASSERT leaves only this helper, so the remaining cases of the table are
            // skipped while the calling test goes on.
            ASSERT_TRUE(located.has_value()) << located.error();
            EXPECT_EQ(located->string(), *c.expected);
        } else {
            ASSERT_FALSE(located.has_value()) << located->string();
            EXPECT_EQ(located.error(), failure);
        }
    }
}

TEST(FoldersTest, AppDataDirFollowsXdgDataHomeThenHome) {
    // A usable XDG value has the application's folder appended directly, while HOME first gets
    // .local/share. With the relative data/xdg and HOME at /home/u the result is
    // /home/u/.local/share/app.tovik.desktop; a relative HOME is refused too, which leaves nothing
    // to use.
    check_base("XDG_DATA_HOME", app_data_dir,
               {
                   {"absolute XDG", "/data/xdg", "/home/u", "/data/xdg/app.tovik.desktop"},
                   {"XDG without HOME", "/data/xdg", std::nullopt, "/data/xdg/app.tovik.desktop"},
                   {"relative XDG ignored", "data/xdg", "/home/u",
                    "/home/u/.local/share/app.tovik.desktop"},
                   {"empty XDG ignored", "", "/home/u", "/home/u/.local/share/app.tovik.desktop"},
                   {"no XDG", std::nullopt, "/home/u", "/home/u/.local/share/app.tovik.desktop"},
                   {"nothing usable", std::nullopt, std::nullopt, std::nullopt},
                   {"relative XDG and relative HOME", "x", "home/u", std::nullopt},
                   {"empty HOME", std::nullopt, "", std::nullopt},
               },
               "Could not locate the application data directory");
}

TEST(FoldersTest, AppLocalDataDirFollowsXdgStateHomeThenHome) {
    // Follows the same order as the data folder, but falls back to .local/state and has its own
    // failure text.
    check_base("XDG_STATE_HOME", app_local_data_dir,
               {
                   {"absolute XDG", "/state", "/home/u", "/state/app.tovik.desktop"},
                   {"relative XDG ignored", "state", "/home/u",
                    "/home/u/.local/state/app.tovik.desktop"},
                   {"no XDG", std::nullopt, "/home/u", "/home/u/.local/state/app.tovik.desktop"},
                   {"nothing usable", std::nullopt, std::nullopt, std::nullopt},
               },
               "Could not locate the local application data directory");
}

// The first call of a fresh process, where nothing read before could answer for the file.
class UserDirsTest : public ::testing::Test {
protected:
    // In this style GoogleTest starts the test program anew for the child instead of only forking,
    // so nothing held in the parent's memory reaches the calls under test.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(UserDirsTest, DocumentsAndDownloadsComeFromUserDirsWithHomeFallback) {
    // The child runs the test body again from the start and so makes a temporary home of its own,
    // which it has to remove itself before it exits.
    TemporaryDirectory home;
    std::filesystem::create_directories(home.path() / "config");
    // Names only the documents folder, so one run covers both a folder read from the file and the
    // fallback to Downloads under home.
    testing::write_file(home.path() / "config/user-dirs.dirs",
                        "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    const std::string expected_documents = (home.path() / "Papers").string();
    const std::string expected_downloads = (home.path() / "Downloads").string();
    // The verdict crosses the process border as the exit code, 0 when both paths are right. The
    // empty pattern puts no condition on what the child prints.
    EXPECT_EXIT(
        {
            auto documents = documents_dir();
            auto downloads = downloads_dir();
            bool right = documents && downloads && documents->string() == expected_documents &&
                         downloads->string() == expected_downloads;
            if (!right) {
                // Printed by the child so that a failed run shows which paths it got, as the exit
                // code alone can't tell.
                std::fprintf(stderr, "documents=%s downloads=%s\n",
                             documents ? documents->c_str() : documents.error().c_str(),
                             downloads ? downloads->c_str() : downloads.error().c_str());
            }
            std::error_code ignored;
            std::filesystem::remove_all(home.path(), ignored);  // exit skips destructors
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The user-dirs file is read at each call, so one process meets every form of its lines.
TEST(UserDirs, EachFormOfALineNamesItsFolderOrFallsBackUnderHome) {
    TemporaryDirectory home;
    std::filesystem::create_directories(home.path() / "config");
    ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    const std::string h = home.path().string();
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: there is no user-dirs file
        std::string documents;
        std::string downloads;
    };
    // A trailing slash is dropped, so /srv/in/ gives /srv/in and $HOME/ gives the home itself.
    // Comments, relative paths, a tilde and an unclosed quotation mark count as no entry, and each
    // folder falls back separately.
    const Case cases[] = {
        {"no file", std::nullopt, h + "/Documents", h + "/Downloads"},
        {"under home", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", h + "/Papers", h + "/Downloads"},
        {"absolute, with blanks and a trailing slash", "  XDG_DOWNLOAD_DIR =\t\"/srv/in/\"\n", h + "/Documents",
         "/srv/in"},
        {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", h, h + "/Downloads"},
        {"a later line wins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", h + "/Documents",
         h + "/b"},
        {"lines that name nothing usable",
         "# XDG_DOCUMENTS_DIR=\"/x\"\nXDG_DOCUMENTS_DIR=relative\nXDG_DOWNLOAD_DIR=\"~/d\"\n"
         "XDG_DOWNLOAD_DIR=\"/unclosed\n",
         h + "/Documents", h + "/Downloads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote, so that a case without a file really meets none;
        // removing an absent file is no error.
        std::filesystem::remove(home.path() / "config/user-dirs.dirs");
        if (c.file)
            testing::write_file(home.path() / "config/user-dirs.dirs", *c.file);
        auto documents = documents_dir();
        auto downloads = downloads_dir();
        ASSERT_TRUE(documents) << documents.error();
        ASSERT_TRUE(downloads) << downloads.error();
        EXPECT_EQ(documents->string(), c.documents);
        EXPECT_EQ(downloads->string(), c.downloads);
    }
}

}  // namespace
}  // namespace tovik::platform
