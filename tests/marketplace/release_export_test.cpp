// Exporting a private library release to Downloads: the stored text byte for byte under a
// fresh name, the refusals before any file is written, and a writer killed at any point
// leaving either no file or a whole one.

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "library/export_files.h"
#include "library_release_store.h"
#include "support/crypto.h"

namespace tovik::marketplace {
namespace {

using nlohmann::json;

class ReleaseExport : public testing::LibraryReleaseStore {
protected:
    std::string release;

    void SetUp() override {
        LibraryReleaseStore::SetUp();
        release = release_text("Watch deals");
        add_release("pkg", 1, release);
    }

    json export_body(const std::string& id, const std::string& digest, int version = 1) {
        return {{"packageId", id}, {"version", version}, {"reviewedDigest", digest}};
    }
};

TEST_F(ReleaseExport, EachExportIsANewFileHoldingTheReleaseTextExactly) {
    std::string digest = support::sha256_hex(release);
    json first = ok("export_marketplace_release", export_body("pkg", digest));
    json second = ok("export_marketplace_release", export_body("pkg", digest));
    EXPECT_EQ(first["digest"], digest);
    std::string name = first["fileName"];
    EXPECT_TRUE(name.starts_with("task-package_") && name.ends_with(".tovik-task.json")) << name;
    EXPECT_NE(first["fileName"], second["fileName"]);
    EXPECT_EQ(std::filesystem::path(first["path"].get<std::string>()), downloads / name);
    EXPECT_EQ(downloaded().size(), 2u);
    for (const json& answer : {first, second})
        EXPECT_EQ(support::sha256_hex(file_text(answer["path"].get<std::string>())), digest);
}

TEST_F(ReleaseExport, RefusedExportsWriteNoFile) {
    // A release of another visibility, which no signed receipt check stops before the export rules.
    add_release("bought", 1, release, "public", "Marketplace");
    std::string digest = support::sha256_hex(release);
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Trailing white space keeps the text a readable package while it grows to the limit.
    std::string at_limit = release + std::string(1'048'576 - release.size(), ' ');
    add_release("big", 1, at_limit);
    add_release("bigger", 1, at_limit + " ");
    struct Case {
        const char* name;
        json body;
        std::string sentence;
    } cases[] = {
        {"missing release", export_body("pkg", digest, 2), "This library release is no longer available."},
        {"marketplace download", export_body("bought", digest),
         "Export a task version you created. A marketplace download must retain its original signature and license."},
        {"upper-case digest", export_body("pkg", upper),
         "This release changed since you reviewed it. Open its details again before exporting."},
        {"one byte over 1 MiB", export_body("bigger", support::sha256_hex(at_limit + " ")),
         "This task package exceeds the 1 MiB marketplace limit. Reduce its embedded content before sharing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused("export_marketplace_release", c.body), c.sentence);
    }
    EXPECT_EQ(downloaded(), std::vector<std::string>{});
    json exported = ok("export_marketplace_release", export_body("big", support::sha256_hex(at_limit)));
    EXPECT_EQ(file_text(exported["path"].get<std::string>()).size(), 1'048'576u);
}

// A writer process killed at each stage, and at seeded moments while it writes 8 MiB,
// leaves the folder empty or holding one whole file, never a partial or temporary one.
TEST_F(ReleaseExport, AWriterKilledAnywhereLeavesNoFileOrAWholeOne) {
    const std::string contents(8 << 20, 'p');
    std::mt19937 seeded(31);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::path folder = downloads / std::to_string(round);
        std::filesystem::create_directories(folder);
        int stop_stage = round < 4 ? round : -1;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)library::write_export_file(folder, contents, "tovik-task.json", [&](library::ExportStage stage) {
                if (static_cast<int>(stage) == stop_stage)
                    ::raise(SIGKILL);
            });
            ::_exit(0);
        }
        if (stop_stage < 0) {
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 40'000)(seeded));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path());
        ASSERT_LE(files.size(), 1u);
        if (!files.empty()) {
            EXPECT_TRUE(files[0].filename().string().ends_with(".tovik-task.json")) << files[0];
            EXPECT_EQ(file_text(files[0]).size(), contents.size());
        }
        if (stop_stage == static_cast<int>(library::ExportStage::named)) {
            EXPECT_EQ(files.size(), 1u);
        } else if (stop_stage >= 0) {
            EXPECT_EQ(files.size(), 0u);
        }
    }
}

}  // namespace
}  // namespace tovik::marketplace
