/*
 * Compares the system information record, as exact JSON text, with a path built from a temporary
 * data directory, and checks the error when no directory can be found. Environment variables alone
 * steer the lookup.
 */
#include <gtest/gtest.h>

#include "records/engine/json_forms.h"
#include "store/app_tables/system_info.h"
#include "store/temp_folder.h"

namespace tovik::store {
namespace {

TEST(SystemInfo, ReportsTheDatabasePathWithoutOpeningIt) {
    testing::TempFolder folder;
    testing::ScopedEnvironment data_home("XDG_DATA_HOME", folder.path().string());
    auto info = MUST(get_tovik_system_info());
    std::string path = (folder.path() / "app.tovik.desktop" / "tovik.sqlite").string();
    EXPECT_EQ(records::write_text(info),
              R"({"browserIdentity":"WebKitGTK","databasePath":")" + path +
                  R"(","executionMode":"Deterministic live browser runs with scoped step testing and local result persistence","schedulerStatus":"Automatic while Tovik is open; due workers are checked every 15 seconds"})");
    // The fresh folder starts empty, so a database file here could only come from the call above.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SystemInfo, FailsOnlyWithoutADataDirectory) {
    testing::ScopedEnvironment data_home("XDG_DATA_HOME", std::nullopt);
    // Under the XDG convention a missing XDG_DATA_HOME falls back to a folder below HOME, so both
    // must be unset.
    testing::ScopedEnvironment home("HOME", std::nullopt);
    EXPECT_EQ(get_tovik_system_info().error(), "Could not locate the application data directory");
}

}  // namespace
}  // namespace tovik::store
