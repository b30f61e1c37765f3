// Résumé imports run by several processes at once and imports killed at any moment: every
// profile answered keeps its file, and after the next start (and in a backup made then)
// no file or folder is left without its profile row.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_safety/backup_creation.h"
#include "jobs/profiles/candidate_import.h"
#include "store/killed_child.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "upgrade/upgrade_list.h"

namespace tovik::jobs {
namespace {

namespace fs = std::filesystem;

records::CandidateProfileImportInput text_resume(const std::string& text) {
    return {std::nullopt, "cv.txt", "text/plain", support::encode_base64(text)};
}

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error))
        names.insert(entry->path().filename().string());
    return names;
}

class CandidateImport : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    fs::path data_dir = folder.path() / "app.tovik.desktop";
    fs::path profiles = data_dir / "candidate-profiles";

    void SetUp() override {
        fs::create_directories(data_dir);
        store::Database db = tovik::testing::create_database(data_dir / "tovik.sqlite");
        MUST(upgrade::migrate_database(db));
    }

    void sql(const std::string& statement) { MUST(MUST(store::open_database()).execute_batch(statement)); }

    // What the next start does with the folder of résumés.
    void start_again() {
        store::Database connection = MUST(store::open_database());
        profiles::remove_unrecorded_profile_files(connection);
    }

    // The stored file of every profile, by id.
    std::map<std::string, fs::path> recorded_files() {
        store::Database connection = MUST(store::open_database());
        store::Statement rows = MUST(connection.prepare("SELECT id,stored_path FROM candidate_profiles"));
        std::map<std::string, fs::path> files;
        while (MUST(rows.step()))
            files[MUST(rows.row().text(0))] = MUST(rows.row().text(1));
        return files;
    }

    // Every profile holds its whole file, and `folder_of_profiles` holds those files only.
    void expect_files_match_rows(const fs::path& folder_of_profiles) {
        store::Database connection = MUST(store::open_database());
        store::Statement rows =
            MUST(connection.prepare("SELECT id,stored_path,byte_size,content_hash FROM candidate_profiles"));
        std::set<std::string> ids;
        while (MUST(rows.step())) {
            const std::string id = MUST(rows.row().text(0));
            const fs::path stored = MUST(rows.row().text(1));
            SCOPED_TRACE(id);
            ids.insert(id);
            EXPECT_EQ(names_in(folder_of_profiles / id), std::set<std::string>{stored.filename().string()});
            const std::string bytes = contents(folder_of_profiles / id / stored.filename());
            EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), MUST(rows.row().integer(2)));
            EXPECT_EQ(support::sha1_hex(bytes), MUST(rows.row().text(3)));
        }
        EXPECT_EQ(names_in(folder_of_profiles), ids);
    }
};

// Forked children start in the same millisecond and import at once: each import must
// still get a folder of its own. Two of the twenty import the same bytes and both get one profile.
TEST_F(CandidateImport, ConcurrentImportsInSeparateProcessesEachKeepTheirFile) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int start[2];
        int answers[2];
        ASSERT_EQ(::pipe(start), 0);
        ASSERT_EQ(::pipe(answers), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 20; ++i) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                char ignored;
                (void)::read(start[0], &ignored, 1);  // every child goes when the pipe closes
                auto connection = store::open_database();
                std::string text = "Résumé " + std::to_string(round) + "-" + std::to_string(i < 18 ? i : 18);
                auto imported = connection ? profiles::import_candidate_profile(*connection, text_resume(text))
                                           : Result<records::CandidateProfile>(fail(connection.error()));
                std::string line = (imported ? "ok " + imported->id : "error " + imported.error()) + "\n";
                (void)::write(answers[1], line.data(), line.size());
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        ::close(answers[1]);
        for (pid_t child : children)
            ::waitpid(child, nullptr, 0);
        std::string answered;
        char buffer[4096];
        for (ssize_t n; (n = ::read(answers[0], buffer, sizeof buffer)) > 0;)
            answered.append(buffer, static_cast<std::size_t>(n));
        ::close(answers[0]);

        std::set<std::string> answered_ids;
        std::istringstream lines(answered);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            ASSERT_TRUE(line.starts_with("ok ")) << line;
            answered_ids.insert(line.substr(3));
        }
        EXPECT_EQ(count, 20);
        EXPECT_EQ(answered_ids.size(), 19u);
        const auto files = recorded_files();
        EXPECT_EQ(files.size(), 19u * (round + 1));
        for (const std::string& id : answered_ids)
            EXPECT_TRUE(files.contains(id)) << id;
        expect_files_match_rows(profiles);
    }
}

// Killed between writing its file and inserting its row, and at random moments while it
// decodes, writes and reads back 12 MB: the next start leaves each profile whole with its
// file, or neither; a profile recorded before stays, and a backup holds no orphan.
TEST_F(CandidateImport, AnImportKilledAnywhereLeavesItsProfileWholeOrAbsentAfterTheNextStart) {
    {
        store::Database connection = MUST(store::open_database());
        MUST(profiles::import_candidate_profile(connection, text_resume("Kept résumé")));
    }
    sql("CREATE TRIGGER kill_at_insert BEFORE INSERT ON candidate_profiles BEGIN SELECT kill_this_process(); END");
    EXPECT_TRUE(tovik::testing::run_in_child([] {
        auto connection = MUST(store::open_database());
        return profiles::import_candidate_profile(connection, text_resume("Killed at its row")).has_value();
    }));
    sql("DROP TRIGGER kill_at_insert");
    ASSERT_EQ(names_in(profiles).size(), 2u);  // the killed import's file is there, without a row
    start_again();
    expect_files_match_rows(profiles);
    EXPECT_EQ(recorded_files().size(), 1u);

    const std::string large(12 << 20, 'r');
    std::mt19937 seeded(18);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string text = std::to_string(round) + large;
        tovik::testing::run_in_child(
            [&] {
                auto connection = MUST(store::open_database());
                return profiles::import_candidate_profile(connection, text_resume(text)).has_value();
            },
            std::uniform_int_distribution<long>(0, 120'000)(seeded));
        start_again();
        expect_files_match_rows(profiles);
    }

    MUST(data_safety::create_local_backup(data_dir, "backup-after-kills"));
    expect_files_match_rows(data_dir / "backups" / "backup-after-kills" / "candidate-profiles");
}

}  // namespace
}  // namespace tovik::jobs
