// The files of media imports that fail or are killed: a failed import takes its file away
// again, and after an import killed at any moment the next start leaves in the content
// folder only the files that versions record, each whole.

#include <atomic>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "creative/import/leftover_media_files.h"
#include "creative/import/media_import.h"
#include "media_fixture.h"
#include "store/killed_child.h"
#include "support/base64.h"

namespace tovik::creative {
namespace {

namespace fs = std::filesystem;

records::ImportStepMediaInput import_input(const std::string& bytes, const std::string& mime,
                                           const std::string& step = "image-1") {
    return {"w", step, "image_generation", "user_supplied", std::nullopt, "photo", mime,
            support::encode_base64(bytes)};
}

class MediaImportFiles : public tovik::testing::CreativeFixture {
protected:
    // artifact folder/file name of every file in the content folder.
    std::set<std::string> files_on_disk() {
        std::set<std::string> files;
        if (!fs::is_directory(content_folder()))
            return files;
        for (const auto& artifact : fs::directory_iterator(content_folder()))
            for (const auto& file : fs::directory_iterator(artifact.path()))
                files.insert(artifact.path().filename().string() + "/" + file.path().filename().string());
        return files;
    }

    // The same for the files that versions record, each checked to be whole.
    std::set<std::string> recorded_files() {
        store::Database db = MUST(store::open_database());
        store::Statement rows =
            MUST(db.prepare("SELECT output_file_reference,byte_size FROM creative_artifact_versions"));
        std::set<std::string> files;
        while (MUST(rows.step())) {
            const fs::path path = MUST(rows.row().text(0));
            std::error_code error;
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path, error)), MUST(rows.row().integer(1))) << path;
            files.insert(path.parent_path().filename().string() + "/" + path.filename().string());
        }
        return files;
    }

    void start_again() {
        store::Database db = MUST(store::open_database());
        remove_unrecorded_media_files(db);
    }
};

TEST_F(MediaImportFiles, AFailedImportTakesAwayTheFileItWrote) {
    MUST(import_step_media_input(import_input(tovik::testing::make_png(64, 64), "image/png")));
    const std::set<std::string> first = files_on_disk();
    ASSERT_EQ(first.size(), 1u);
    sql("CREATE TRIGGER refuse_versions BEFORE INSERT ON creative_artifact_versions BEGIN SELECT RAISE(ABORT, 'full'); "
        "END");
    auto refused = import_step_media_input(import_input(tovik::testing::make_png(64, 72), "image/png"));
    EXPECT_EQ(refused ? "imported" : refused.error(), "full");
    EXPECT_EQ(files_on_disk(), first);
    EXPECT_EQ(recorded_files(), first);
}

// An import for a task that is gone is refused with a sentence before anything is made, and
// one that fails for a new artifact takes away the folder it made for it; the folders are
// watched from another thread while each import runs, so one that lives for a moment shows.
TEST_F(MediaImportFiles, AFailedImportLeavesNoFolderOfItsOwn) {
    const auto artifact_folders = [&] {
        std::set<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(content_folder(), error), end; !error && it != end; it.increment(error))
            names.insert(it->path().filename().string());
        return names;
    };
    const auto folders_seen_while = [&](auto&& import) {
        std::atomic<bool> done = false;
        std::set<std::string> seen;
        std::thread watcher([&] {
            while (!done)
                for (const std::string& name : artifact_folders())
                    seen.insert(name);
        });
        std::string answer = import();
        done = true;
        watcher.join();
        for (const std::string& name : artifact_folders())
            seen.insert(name);
        return std::pair{answer, seen};
    };
    const std::string png = tovik::testing::make_png(64, 64);
    for (int round = 0; round < 20; ++round) {
        auto [answer, seen] = folders_seen_while([&] {
            records::ImportStepMediaInput input = import_input(png, "image/png");
            input.worker_id = "no-such-task";
            auto imported = import_step_media_input(input);
            return imported ? std::string("imported") : imported.error();
        });
        ASSERT_EQ(answer, "Task not found");
        ASSERT_EQ(seen, std::set<std::string>{});
    }
    sql("CREATE TRIGGER refuse_versions BEFORE INSERT ON creative_artifact_versions BEGIN SELECT RAISE(ABORT, 'full'); "
        "END");
    auto refused = import_step_media_input(import_input(png, "image/png"));
    EXPECT_EQ(refused ? "imported" : refused.error(), "full");
    EXPECT_EQ(artifact_folders(), std::set<std::string>{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifacts"), 0);
}

// Killed at the insert of its version, right after its file was written, and at random
// moments while it decodes and writes a 16 MB video.
TEST_F(MediaImportFiles, AnImportKilledAnywhereLeavesOnlyRecordedFilesAfterTheNextStart) {
    MUST(import_step_media_input(import_input(tovik::testing::make_png(64, 64), "image/png")));
    sql("CREATE TRIGGER kill_at_version BEFORE INSERT ON creative_artifact_versions BEGIN SELECT kill_this_process(); "
        "END");
    EXPECT_TRUE(tovik::testing::run_in_child([] {
        return import_step_media_input(import_input(tovik::testing::make_png(64, 80), "image/png")).has_value();
    }));
    sql("DROP TRIGGER kill_at_version");
    ASSERT_EQ(files_on_disk().size(), 2u);  // the killed import's file, without its version
    start_again();
    EXPECT_EQ(files_on_disk(), recorded_files());
    EXPECT_EQ(recorded_files().size(), 1u);

    std::mt19937 seeded(30);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string video = tovik::testing::make_mp4(16 << 20);
        video.back() = static_cast<char>(round + 1);
        tovik::testing::run_in_child(
            [&] { return import_step_media_input(import_input(video, "video/mp4", "video-1")).has_value(); },
            std::uniform_int_distribution<long>(0, 150'000)(seeded));
        start_again();
        EXPECT_EQ(files_on_disk(), recorded_files());
    }
}

// A website import stopped at either provenance write, by a kill or by a failing
// statement, leaves nothing: never the downloaded image recorded as the user's upload.
TEST_F(MediaImportFiles, AWebsiteImportCommitsItsProvenanceWithTheImport) {
    sql("INSERT INTO marketing_sources(id,worker_id,source_type,label,url,status,created_at,updated_at) VALUES "
        "('s1','w','website','Shop','https://shop.example/p','ready',1,1)");
    const std::string png = tovik::testing::make_png(64, 64);
    PublicImageFetch fetch;
    fetch.check_address = [](std::string_view address) -> Result<std::string> { return std::string(address); };
    fetch.get = [&png](std::string_view, int, std::chrono::milliseconds, std::string_view,
                       std::size_t) -> Result<PublicImageResponse> {
        return PublicImageResponse{200, "image/png", std::nullopt, png};
    };
    const records::ImportStepMediaUrlInput input{"w", "image-1", "image_generation", std::nullopt,
                                                 "https://shop.example/p", "https://shop.example/boot.png"};
    auto import = [&] { return import_step_media_from_url(input, fetch); };

    struct Case {
        const char* name;
        const char* trigger;
        bool killed;
    };
    const Case cases[] = {
        {"killed at the version's provenance",
         "BEFORE UPDATE OF provenance_json ON creative_artifact_versions BEGIN SELECT kill_this_process(); END", true},
        {"killed at the artifact's provenance",
         "BEFORE UPDATE OF provenance_type ON creative_artifacts WHEN NEW.provenance_type='source_import' BEGIN "
         "SELECT kill_this_process(); END",
         true},
        {"version's provenance refused",
         "BEFORE UPDATE OF provenance_json ON creative_artifact_versions BEGIN SELECT RAISE(ABORT, 'refused'); END",
         false},
        {"artifact's provenance refused",
         "BEFORE UPDATE OF provenance_type ON creative_artifacts WHEN NEW.provenance_type='source_import' BEGIN "
         "SELECT RAISE(ABORT, 'refused'); END",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql(std::string("CREATE TRIGGER stop_provenance ") + c.trigger);
        if (c.killed) {
            EXPECT_TRUE(tovik::testing::run_in_child([&] { return import().has_value(); }));
        } else {
            auto refused = import();
            EXPECT_EQ(refused ? "imported" : refused.error(), "refused");
        }
        sql("DROP TRIGGER stop_provenance");
        start_again();
        EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifact_versions"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifacts"), 0);
        EXPECT_EQ(files_on_disk(), recorded_files());
    }

    MUST(import());
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifact_versions WHERE json_extract(provenance_json,'$.sourceType')="
                    "'approved_marketing_website' AND json_extract(provenance_json,'$.imageUrl')="
                    "'https://shop.example/boot.png'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifacts WHERE provenance_type='source_import'"), 1);
}

}  // namespace
}  // namespace tovik::creative
