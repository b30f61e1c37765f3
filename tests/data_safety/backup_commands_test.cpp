// Backups through the dispatcher: create, verify, list, delete and request a restore,
// and the refusals of damaged backups, against a temporary data directory.

#include "data_safety/workspace_fixture.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "data_safety/backup_creation.h"
#include "data_safety/backup_list.h"
#include "data_safety/crash_points.h"
#include "data_safety/backup_format.h"
#include "data_safety/pending_restore.h"
#include "data_safety/recovery_files.h"
#include "data_safety/restore_request.h"
#include "data_safety/work_folders.h"
#include "data_safety/work_stop.h"
#include "store/replacement/recorded_restore.h"

namespace tovik::data_safety {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::read_file;
using testing::tree_of;
using testing::write_file;

// Runs backup commands on a temporary workspace and compares their answers with what is left on
// disk. Most steps go through the fixture's dispatcher with call or invoke; tests that need a
// chosen identity or a second process use the library functions directly. Where a command must
// stop part way, a forked child installs a crash point hook, and the parent reads the result from
// the exit status and the files. Parent and child share the data directory but no memory, so
// whatever a child needs is set before the fork. Verification, listing and the recovery sweep then
// judge the same folders.
class BackupCommandsTest : public testing::WorkspaceFixture {
protected:
    // Only joins names and looks at nothing on disk, so it also serves for backups that were
    // removed or never finished.
    std::filesystem::path folder(const std::string& id) const { return data_dir() / "backups" / id; }
    // Parses a fresh copy on each call. A test that changes the returned object has to write it
    // back to manifest.json before a command can see the change.
    json manifest(const std::string& id) const { return json::parse(read_file(folder(id) / "manifest.json")); }

    // The data folder on a disk of 530 MiB holding a workspace with an 8 MiB picture:
    // enough room for one backup that leaves the store's size and 512 MiB free, not for
    // two. False where a file system cannot be mounted; unmounted with the fixture.
    bool on_a_small_disk() {
        // The mount comes before the workspace is made, because files written earlier would lie
        // hidden beneath the new file system. When it fails, nothing has been created yet and the
        // caller can skip the test.
        if (::mount("tovik-test", data_dir().c_str(), "tmpfs", 0, "size=530m") != 0)
            return false;
        // Set as soon as the mount succeeds, so a failure while the workspace is being written
        // still unmounts the disk.
        m_unmount.emplace(data_dir());
        make_workspace("crowded");
        // With the picture in place about 522 of the 530 MiB stay free. A first backup needs a
        // little over 8 + 512 = 520 MiB and fits; it leaves about 514, too little for a second.
        write_file(data_dir() / "content-assets/images/large.png", std::string(8 * 1024 * 1024, 'p'));
        return true;
    }

private:
    // Owns the mount: the destructor detaches it, and MNT_DETACH does so even while something on
    // it is still open. A copy of this object would unmount the folder a second time when
    // destroyed, so it is built in place with emplace.
    struct Unmount {
        explicit Unmount(std::filesystem::path folder) : at(std::move(folder)) {}
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        std::filesystem::path at;
    };
    // Empty in tests that mount nothing. As a member of the derived class it is destroyed before
    // the base fixture's own members, so the disk is detached before they go.
    std::optional<Unmount> m_unmount;
};

TEST_F(BackupCommandsTest, ABackupCopiesTheDatabaseAndManagedFilesWithTheirDigests) {
    make_workspace("before");
    auto made = call("create_local_backup");
    ASSERT_TRUE(made.ok) << made.value.dump();
    std::string id = made.value["id"];
    EXPECT_TRUE(id.starts_with("backup-"));
    // The store, one image and one screenshot make three. The manifest lies in the same folder but
    // is not counted and does not list itself.
    EXPECT_EQ(made.value["fileCount"], 3);
    EXPECT_EQ(made.value["path"], folder(id).string());

    json written = manifest(id);
    EXPECT_EQ(written["version"], 1);
    EXPECT_EQ(written["id"], id);
    EXPECT_EQ(written["createdAt"], made.value["createdAt"]);
    EXPECT_EQ(written["scope"], "Task data and managed files. Stored credentials and website sign-ins are excluded.");
    ASSERT_EQ(written["files"].size(), 3u);
    EXPECT_EQ(written["files"][0]["path"], "tovik.sqlite");
    EXPECT_EQ(written["files"][1]["path"], "content-assets/images/a.png");
    // The size is that of the source text, 15 bytes for "image of before", so a short or padded
    // copy would show here.
    EXPECT_EQ(written["files"][1]["bytes"], std::string("image of before").size());
    EXPECT_EQ(written["files"][2]["path"], "screenshots/s.png");
    // Compares the raw text, not the parsed value: the manifest has to be written with an
    // indentation of two spaces and nothing after the last brace.
    EXPECT_EQ(read_file(folder(id) / "manifest.json"), written.dump(2));
    EXPECT_EQ(read_file(folder(id) / "content-assets/images/a.png"), "image of before");
    // A managed folder with nothing to copy gets no empty counterpart in the backup.
    EXPECT_FALSE(std::filesystem::exists(folder(id) / "candidate-profiles"));

    EXPECT_EQ(call("verify_local_backup", {{"id", id}}), (Answer{true, {{"fileCount", 3}, {"id", id}, {"verified", true}}}));
    // The second run shows that verification leaves the backup as it found it. If opening the
    // database copy left a companion file in the folder, this run would find a file that the
    // manifest does not list.
    EXPECT_EQ(call("verify_local_backup", {{"id", id}}), (Answer{true, {{"fileCount", 3}, {"id", id}, {"verified", true}}}));
}

// The store in write-ahead-log mode, its last commit only in the log while a connection
// keeps the log open: the backup's database holds that commit in a file of its own, in the
// rollback-journal mode, and the backup carries neither the log nor the shared-memory file.
TEST_F(BackupCommandsTest, ABackupOfAStoreInWriteAheadLogModeHoldsWhatOnlyTheLogHolds) {
    make_workspace("before");
    // Stays open until the test ends. Closing the last connection would make SQLite move the log
    // into the database and delete it, and a plain file copy would then pass as well.
    auto writer = MUST(store::Database::open_with_flags(database(), SQLITE_OPEN_READWRITE));
    // With automatic checkpoints off, the new name stays in the log, so the main file alone would
    // still give the old one.
    MUST(writer.execute_batch(
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; UPDATE workers SET name='logged'"));
    // Checks the setup itself: with an empty log the test would prove nothing about reading it.
    ASSERT_GT(std::filesystem::file_size(database().string() + "-wal"), 0u);

    auto made = call("create_local_backup");
    ASSERT_TRUE(made.ok) << made.value.dump();
    const std::string id = made.value["id"];
    for (const char* companion : {"tovik.sqlite-wal", "tovik.sqlite-shm", "tovik.sqlite-journal"})
        EXPECT_FALSE(std::filesystem::exists(folder(id) / companion)) << companion;
    {
        // The inner block closes this connection before verification reads the same folder.
        auto copy = MUST(store::Database::open_with_flags(folder(id) / "tovik.sqlite", SQLITE_OPEN_READONLY));
        // Joins the worker's name and the journal mode into one value, so "logged delete" proves
        // both at once: the commit from the log is present, and the copy is in rollback-journal
        // mode.
        auto read = MUST(copy.prepare(
            "SELECT (SELECT name FROM workers) || ' ' || (SELECT journal_mode FROM pragma_journal_mode)"));
        ASSERT_TRUE(MUST(read.step()));
        EXPECT_EQ(MUST(read.row().text(0)), "logged delete");
    }
    EXPECT_EQ(call("verify_local_backup", {{"id", id}}),
              (Answer{true, {{"fileCount", 3}, {"id", id}, {"verified", true}}}));
}

// A résumé import killed between its file and its row leaves the file behind until the
// next start's sweep; a backup taken before then must not carry it.
TEST_F(BackupCommandsTest, ABackupCopiesOnlyTheManagedFilesThatTheirRowsRecord) {
    make_workspace("recorded");
    {
        // Only p1 records a usable path. The other rows, one of them with NULL, must neither add a
        // file nor make the backup fail.
        auto db = MUST(store::Database::open_with_flags(database(), SQLITE_OPEN_READWRITE));
        MUST(db.execute_batch("CREATE TABLE candidate_profiles(id TEXT PRIMARY KEY, stored_path TEXT);"
                              "INSERT INTO candidate_profiles VALUES('p1', '" +
                              (data_dir() / "candidate-profiles/p1/resume.pdf").string() +
                              "'), ('p0', NULL), ('p3', '');"));
    }
    // Three cases side by side: a file its row records, a second file in the same folder that no
    // row names, and a file in a folder without a row. Copying by folder instead of by recorded
    // path would take the second one along.
    write_file(data_dir() / "candidate-profiles/p1/resume.pdf", "recorded résumé");
    write_file(data_dir() / "candidate-profiles/p1/resume-2.pdf", "résumé of an import killed beside it");
    write_file(data_dir() / "candidate-profiles/p2/resume.pdf", "résumé of a killed import");
    std::filesystem::create_directories(data_dir() / "candidate-profiles/p2/parts");

    std::string id = backup();
    const json written = manifest(id);
    std::vector<std::string> paths;
    for (const json& file : written["files"])
        paths.push_back(file["path"]);
    // Comparing vectors also fixes the order: the database comes first, then the files folder by
    // folder. Other tests rely on it when they address files[0] as the database and files[2] as
    // the screenshot.
    EXPECT_EQ(paths, (std::vector<std::string>{"tovik.sqlite", "content-assets/images/a.png", "screenshots/s.png",
                                               "candidate-profiles/p1/resume.pdf"}));
    EXPECT_EQ(tree_of(folder(id) / "candidate-profiles"),
              (std::map<std::string, std::string>{{"p1/resume.pdf", "recorded résumé"}}));
    // The tree above holds only files, so this separate check is needed to show that the empty
    // folders of p2 were not created either.
    EXPECT_FALSE(std::filesystem::exists(folder(id) / "candidate-profiles/p2"));
    EXPECT_EQ(call("verify_local_backup", {{"id", id}}), (Answer{true, {{"fileCount", 4}, {"id", id}, {"verified", true}}}));
}

TEST_F(BackupCommandsTest, ListShowsNewestFirstAndRemovalTakesOneAway) {
    // Before the first backup the answer is an empty array and not an error.
    EXPECT_EQ(call("list_local_backups"), (Answer{true, json::array()}));
    make_workspace("listed");
    std::string older = backup();
    std::string newer = backup();
    // Two backups made one straight after the other still need different identities, or the order
    // checked below would mean nothing.
    ASSERT_NE(older, newer);
    // Sets up four entries that are not finished backups: a staging folder, a folder whose name
    // breaks the identity rule, a plain file with a valid name, and a folder without a manifest.
    // Only the last is listed, which makes three entries with the two real backups.
    std::filesystem::create_directories(data_dir() / "backups/.staging-backup-1");
    std::filesystem::create_directories(data_dir() / "backups/backup-x_y");
    write_file(data_dir() / "backups/backup-2", "a file named like a backup");
    std::filesystem::create_directories(folder("backup-0"));  // no manifest

    auto listed = call("list_local_backups");
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.value.size(), 3u);
    EXPECT_EQ(listed.value[0]["id"], newer);
    EXPECT_EQ(listed.value[1]["id"], older);
    EXPECT_EQ(listed.value[1]["fileCount"], 3);
    EXPECT_EQ(listed.value[1]["removalBlockedReason"], nullptr);
    EXPECT_EQ(listed.value[1]["restoreBlockedReason"], nullptr);
    // The whole object is compared, so an entry without a readable manifest must not carry a
    // made-up date or file count. It comes after the dated ones, and its removal is not blocked,
    // so the user can clear it away.
    EXPECT_EQ(listed.value[2], (json{{"id", "backup-0"},
                                     {"manifestError", "The backup manifest is missing or inaccessible."},
                                     {"removalBlockedReason", nullptr},
                                     {"restoreBlockedReason", nullptr}}));

    EXPECT_EQ(call("delete_local_backup", {{"id", older}}), (Answer{true, nullptr}));
    EXPECT_FALSE(std::filesystem::exists(folder(older)));
    EXPECT_EQ(call("list_local_backups").value.size(), 2u);
    // A name that breaks the identity rule gets a sentence of its own, while the well-formed but
    // absent backup-9 below gets the system's error. Checking the form first keeps such a name
    // from being used as part of a path.
    EXPECT_EQ(call("delete_local_backup", {{"id", "bad id"}}), (Answer{false, "Invalid backup identity"}));
    auto missing = call("delete_local_backup", {{"id", "backup-9"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.value.get<std::string>().find("No such file or directory"), std::string::npos);
}

// A removal killed part way never leaves a backup listed that a restore would then fail
// on: the backup leaves the list in one step before any of its files goes, and the next
// start removes what is left. A backup that lost a file some other way (a removal of an
// older program cut short, a hand) is listed as not restorable, with why.
TEST_F(BackupCommandsTest, ABackupWhoseRemovalWasCutShortIsNeitherListedNorRestorable) {
    // Three backups with separate parts: one whose removal is killed, one that loses a file, and
    // one left whole for comparison.
    make_workspace("removed");
    const std::string killed = backup();
    const std::string damaged = backup();
    const std::string kept = backup();

    // The removal runs in a child because SIGKILL ends the whole process. The hook is set after
    // the fork and so exists only there, and _exit leaves without running the fixture's
    // destructors, which belong to the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        set_crash_point_hook([](std::string_view point) {
            if (point == "backup-removal-renamed")
                ::raise(SIGKILL);
        });
        (void)delete_local_backup(data_dir(), killed);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by SIGKILL proves that the crash point was reached. Had the removal run through, the
    // child would have exited with 0 and the checks below would pass for the wrong reason.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::filesystem::remove(folder(damaged) / "content-assets/images/a.png");

    auto listed = call("list_local_backups");
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    // Indexed by identity, because this test is about which backups appear and with what reasons,
    // not about their order.
    std::map<std::string, json> by_id;
    for (const json& summary : listed.value)
        by_id[summary["id"]] = summary;
    EXPECT_FALSE(by_id.contains(killed));
    ASSERT_TRUE(by_id.contains(damaged));
    // One expected text serves twice: verification answers with it alone, and the list puts "This
    // backup cannot be restored." in front of it.
    const std::string missing = "Could not resolve " + (folder(damaged) / "content-assets/images/a.png").string() +
                                ": No such file or directory";
    EXPECT_EQ(by_id[damaged]["restoreBlockedReason"], "This backup cannot be restored. " + missing);
    // Damage blocks only the restore. The backup stays removable, and the deletion further down
    // relies on that.
    EXPECT_EQ(by_id[damaged]["removalBlockedReason"], nullptr);
    EXPECT_EQ(by_id[kept]["restoreBlockedReason"], nullptr);
    EXPECT_EQ(call("verify_local_backup", {{"id", damaged}}), (Answer{false, missing}));
    EXPECT_EQ(call("verify_local_backup", {{"id", kept}}).ok, true);

    // Does the cleaning of the next start within this process. It has to clear the renamed folder
    // ".removing-" plus the identity, which the killed child left behind.
    remove_leftover_work(data_dir());
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "backups" / (".removing-" + killed)));
    EXPECT_FALSE(std::filesystem::exists(folder(killed)));
    EXPECT_EQ(call("delete_local_backup", {{"id", damaged}}), (Answer{true, nullptr}));
    // Of the three backups only the untouched one is left.
    EXPECT_EQ(call("list_local_backups").value.size(), 1u);
}

// A store on a small disk: backups go on while each leaves the store's size and 512 MiB
// free, and the one that would not is refused before it writes anything, saying how much
// room it needs; the store can then still be written.
TEST_F(BackupCommandsTest, ABackupThatWouldLeaveTooLittleFreeSpaceIsRefusedBeforeItWrites) {
    constexpr std::uint64_t mib = 1024 * 1024;
    if (!on_a_small_disk())
        GTEST_SKIP() << "a small file system cannot be mounted here";
    const std::string first = backup();
    ASSERT_FALSE(first.empty());

    // Adds up the regular files outside the backups folder, which is what one backup would copy.
    // The first backup already lies on the same disk and must not be counted.
    std::uint64_t copied = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir()))
        if (entry.is_regular_file() && !entry.path().string().starts_with((data_dir() / "backups").string()))
            copied += entry.file_size();
    // The store's size enters the needed room twice: once within the copied bytes, and once as
    // part of the space that has to stay free afterwards.
    const std::uint64_t store = std::filesystem::file_size(database());
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(data_dir().c_str(), &disk), 0);
    // Counts the blocks open to ordinary users, in units of f_frsize, the unit in which statvfs
    // reports them. It is read just before the command, so the sentence can be compared figure for
    // figure.
    const std::uint64_t free_bytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    // Rounds up to whole decimal megabytes: 8 MiB are 8,388,608 bytes and become "9 MB", and a
    // single byte becomes "1 MB". Rounding down could name less room than is needed.
    auto megabytes = [](std::uint64_t bytes) { return std::to_string((bytes + 999'999) / 1'000'000) + " MB"; };
    EXPECT_EQ(call("create_local_backup"),
              (Answer{false, "There is not enough free disk space for a backup: it needs about " +
                                 megabytes(copied + store + 512 * mib) + " free (" + megabytes(copied) +
                                 " for the copy and room for the workspace to keep working), and " +
                                 megabytes(free_bytes) + " are free. Remove older backups or free some space, then "
                                 "try again."}));
    // Reads the folder itself and not the list command, which hides staging folders, so a staging
    // folder begun before the refusal would show up here.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "backups"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{first});
    EXPECT_EQ(call("list_local_backups").value.size(), 1u);
    // The space kept free is there for this: the live store still accepts a write after the
    // refusal.
    auto db = MUST(store::Database::open_with_flags(database(), SQLITE_OPEN_READWRITE));
    EXPECT_TRUE(db.execute_batch("UPDATE workers SET name='still writable';").has_value());
}

// Two processes back up one store on a small disk at once, where the space is enough for
// one backup but not for two: each has passed the free-space check when it waits a while
// for the other to pass it as well, so without a lock across processes both would write.
// One backup is made and the other is refused with the sentence, before it writes.
TEST_F(BackupCommandsTest, TwoProcessesBackingUpAtOnceCannotBothPassTheFreeSpaceCheck) {
    if (!on_a_small_disk())
        GTEST_SKIP() << "a small file system cannot be mounted here";
    // Each process that passes the check leaves a marker file here. The folder is apart from the
    // backups folder, whose entries are counted at the end.
    const std::filesystem::path checked = m_home.path() / "checked";
    std::filesystem::create_directories(checked);
    // The hook's lambda captures nothing, and such a lambda can use a variable of static storage
    // but not an ordinary local one.
    static std::filesystem::path checked_folder;
    // Assigned apart from the declaration, because a static variable is initialized only once and
    // a repeated run in the same process would keep the earlier path.
    checked_folder = checked;

    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        pid_t pid = ::fork();
        if (pid == 0) {
            set_crash_point_hook([](std::string_view point) {
                if (point != "backup-room-checked")
                    return;
                // Named after the process, so each one counts once even if it reaches the point
                // again.
                write_file(checked_folder / std::to_string(::getpid()), "");
                // The limit is needed for the good case: while one process holds the lock the
                // other cannot get here, a second marker does not appear, and the first must go on
                // by itself after three seconds.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                while (std::distance(std::filesystem::directory_iterator(checked_folder),
                                     std::filesystem::directory_iterator()) < 2 &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
            // The two identities differ, so a refusal cannot come from a clash of names.
            auto made = create_local_backup(data_dir(), "backup-process-" + std::to_string(child));
            // The answer travels through a file, since the child's memory is not visible to the
            // parent.
            write_file(m_home.path() / ("answer-" + std::to_string(child)), made ? "made" : made.error());
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A crash or a failed exit in a child stops the test here, before its answer file is read.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> answers = {read_file(m_home.path() / "answer-0"), read_file(m_home.path() / "answer-1")};
    // Either process may win. The swap puts the success first, so the checks need only one order;
    // if both had succeeded, the second check would still find "made" and fail.
    if (answers[1] == "made")
        std::swap(answers[0], answers[1]);
    EXPECT_EQ(answers[0], "made") << answers[1];
    // Only the start of the sentence is compared, because the figures after it depend on how full
    // the disk was at that moment.
    EXPECT_TRUE(answers[1].starts_with("There is not enough free disk space for a backup: it needs about "))
        << answers[1];
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "backups"))
        names.push_back(entry.path().filename().string());
    // The refused process must leave no staging folder either, so one entry is all there may be.
    EXPECT_EQ(names.size(), 1u);
}

// Two backups asked for at once run one after the other under the lock: both succeed
// under different identities, and each is whole.
TEST_F(BackupCommandsTest, TwoBackupsAskedForAtOnceAreBothMadeWhole) {
    make_workspace("shared");
    // Both requests are sent before either answer is awaited, so the second can arrive while the
    // first is still at work.
    auto first = invoke("create_local_backup", json::object());
    auto second = invoke("create_local_backup", json::object());
    ASSERT_TRUE(first.wait_for(std::chrono::seconds(30)));
    ASSERT_TRUE(second.wait_for(std::chrono::seconds(30)));
    ASSERT_EQ(first.kind(), platform::shell::AnswerKind::Success) << first.value().dump();
    ASSERT_EQ(second.kind(), platform::shell::AnswerKind::Success) << second.value().dump();
    std::string one = first.value()["id"];
    std::string two = second.value()["id"];
    EXPECT_NE(one, two);
    for (const auto& id : {one, two})
        EXPECT_EQ(call("verify_local_backup", {{"id", id}}), (Answer{true, {{"fileCount", 3}, {"id", id}, {"verified", true}}}));
    EXPECT_EQ(call("list_local_backups").value.size(), 2u);
}

TEST_F(BackupCommandsTest, IdentitiesFollowTheirRule) {
    struct Case {
        std::string id;
        bool valid;
    };
    // The 93 and 94 letters sit on either side of the length limit: with the seven characters of
    // "backup-" they make 100, which is allowed, and 101, which is not. Something must follow the
    // prefix, and it may hold only ASCII letters, digits and hyphens; the prefix itself must be in
    // lower case.
    const Case cases[] = {{"backup-1", true},          {"backup-" + std::string(93, 'a'), true},
                          {"backup-", false},          {"backup-" + std::string(94, 'a'), false},
                          {"BACKUP-1", false},         {"backup-1_2", false},
                          {"backup-1.2", false},       {"backup-\xc3\xa9", false},
                          {"backup-A-b-9", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(is_backup_identity(c.id), c.valid);
    }
}

// Each row damages a good backup one way; verification and a restore request both
// refuse it with the row's sentence, and nothing is recorded or copied.
TEST_F(BackupCommandsTest, DamagedBackupsAreRefusedAndNothingIsRestored) {
    // The damage function may change files in the folder, the parsed manifest, or both; the loop
    // saves the manifest afterwards. A null text marks a row whose message comes from the system
    // and is searched for a fragment instead of compared whole.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& folder, json& manifest)> damage;
        const char* text;
    };
    // The rows differ in how far the check gets, so each sentence also shows which rule caught the
    // damage. Version 1.0 has a row because a JSON library can treat it as equal to 1; the version
    // must be written as an integer.
    const Case cases[] = {
        {"one byte flipped",
         [](const auto& folder, json&) {
             // Flipping one bit leaves the length unchanged, so the size alone would not give it
             // away and only the digest can.
             auto text = read_file(folder / "screenshots/s.png");
             text[0] ^= 1;
             write_file(folder / "screenshots/s.png", text);
         },
         "A backup file changed or is damaged"},
        {"digest in upper case",
         [](const auto&, json& manifest) {
             // The digest still stands for the same bytes but is spelled differently, so the
             // comparison has to be exact as text.
             std::string digest = manifest["files"][2]["sha256"];
             for (char& c : digest)
                 c = static_cast<char>(std::toupper(c));
             manifest["files"][2]["sha256"] = digest;
         },
         "A backup file changed or is damaged"},
        {"listed file missing", [](const auto& folder, json&) { std::filesystem::remove(folder / "screenshots/s.png"); },
         nullptr},
        {"file added", [](const auto& folder, json&) { write_file(folder / "screenshots/new.png", "x"); },
         "Backup files do not match the manifest."},
        {"folder added", [](const auto& folder, json&) { std::filesystem::create_directories(folder / "other"); },
         "Unexpected backup directory."},
        {"newer manifest version", [](const auto&, json& manifest) { manifest["version"] = 2; },
         "Unsupported backup version."},
        {"version written as 1.0", [](const auto&, json& manifest) { manifest["version"] = 1.0; },
         "Unsupported backup version."},
        {"manifest missing", [](const auto& folder, json&) { std::filesystem::remove(folder / "manifest.json"); },
         "The backup manifest is missing or inaccessible."},
        {"manifest not JSON", [](const auto& folder, json&) { write_file(folder / "manifest.json", "{"); },
         "The backup manifest is unreadable."},
        {"another backup's manifest", [](const auto&, json& manifest) { manifest["id"] = "backup-1"; },
         "The manifest belongs to a different backup."},
        {"no files", [](const auto&, json& manifest) { manifest["files"] = json::array(); },
         "Backup database is not in the manifest"},
        {"path outside the managed folders",
         [](const auto&, json& manifest) { manifest["files"][2]["path"] = "notes.txt"; },
         "Unexpected or duplicate file in backup."},
        {"path leaving its folder",
         [](const auto&, json& manifest) { manifest["files"][2]["path"] = "screenshots/../s.png"; },
         "Invalid backup file path"},
        {"same file twice with another separator",
         [](const auto&, json& manifest) {
             // Repeats the screenshot's entry with a backslash. The two paths differ as text, so a
             // duplicate check on the raw strings would accept both.
             json copy = manifest["files"][2];
             copy["path"] = "screenshots\\s.png";
             manifest["files"].push_back(copy);
         },
         "Unexpected or duplicate file in backup."},
        {"link inside",
         [](const auto& folder, json&) {
             // The link is also a file the manifest does not list, yet the answer speaks of the
             // link, so that rule is applied before files are compared with the manifest.
             std::filesystem::create_symlink("/etc/hostname", folder / "screenshots/link.png");
         },
         "Backup contains a symbolic link."},
    };
    make_workspace("current");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from a new, sound backup, so the damage of one row cannot cause the
        // refusal of the next.
        std::string id = backup();
        json changed = manifest(id);
        // Kept so that the loop can tell whether the row changed the manifest object at all.
        std::string before = changed.dump(2);
        c.damage(folder(id), changed);
        // Saves the manifest only when the row changed the object. Writing it each time would
        // restore the file that "manifest missing" removed and overwrite the broken text of
        // "manifest not JSON".
        if (std::filesystem::exists(folder(id) / "manifest.json") && changed.dump(2) != before)
            write_file(folder(id) / "manifest.json", changed.dump(2));
        auto verified = call("verify_local_backup", {{"id", id}});
        EXPECT_FALSE(verified.ok);
        if (c.text)
            EXPECT_EQ(verified.value, c.text);
        else
            EXPECT_NE(verified.value.get<std::string>().find("No such file or directory"), std::string::npos);

        auto backups_before = call("list_local_backups").value.size();
        // Compares the complete answer, so a restore request must refuse with the very sentence
        // that verification gave.
        EXPECT_EQ(call("request_local_restore", {{"id", id}}), verified);
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
        // The count shows that the chosen backup is checked before the rollback backup is made. In
        // the opposite order every refused request would leave one more backup behind.
        EXPECT_EQ(call("list_local_backups").value.size(), backups_before);  // no rollback backup
        EXPECT_EQ(live_worker(), "current:active");
        // Also shows that each kind of damage, even a missing manifest, still lets the backup be
        // deleted.
        MUST(call("delete_local_backup", {{"id", id}}).ok ? Result<>() : fail("not removed"));
    }
}

TEST_F(BackupCommandsTest, ARestoreRequestKeepsARollbackBackupRecordsItselfAndRestarts) {
    // The workspace is replaced after the chosen backup is made, so the contents tell the two
    // backups apart: "saved" in the chosen one, "changed later" in the rollback.
    make_workspace("saved");
    std::string chosen = backup();
    make_workspace("changed later");

    auto pending = invoke("request_local_restore", {{"id", chosen}});
    // The request is carried out while the event loop runs, and the loop ends with the exit code
    // that asks for a restart.
    EXPECT_EQ(m_shell->run_event_loop({}), restart_exit_code);
    EXPECT_FALSE(pending.wait_for(std::chrono::milliseconds(200)));  // the page gets no answer

    json request = json::parse(read_file(data_dir() / "pending-restore.json"));
    EXPECT_EQ(request["id"], chosen);
    std::string operation = request["operation"];
    EXPECT_TRUE(is_operation_number(operation));
    std::string rollback = request["rollbackBackupId"];
    EXPECT_NE(rollback, chosen);
    // The rollback backup must hold the workspace as it was when the restore was asked for, not
    // the contents of the chosen backup.
    EXPECT_EQ(read_file(folder(rollback) / "content-assets/images/a.png"), "image of changed later");

    // While it waits: no second request, no new backup, and the two backups are kept.
    const char* waiting = "A restore is already waiting for restart. Restart Tovik before changing backups.";
    // No backup-404 exists, yet the answer is about the waiting restore, so that check comes
    // before the backup is looked up.
    EXPECT_EQ(call("request_local_restore", {{"id", "backup-404"}}), (Answer{false, waiting}));
    EXPECT_EQ(call("create_local_backup"), (Answer{false, waiting}));
    auto listed = call("list_local_backups").value;
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& summary : listed) {
        EXPECT_EQ(summary["restoreBlockedReason"], waiting);
        // Both backups are protected, each for its own reason: the chosen one is what the restart
        // will restore, and the other is the way back from it.
        EXPECT_EQ(summary["removalBlockedReason"], summary["id"] == chosen
                                                       ? "This backup is selected for the pending restore."
                                                       : "This backup preserves the workspace from before the pending restore.");
    }
    EXPECT_EQ(call("delete_local_backup", {{"id", chosen}}),
              (Answer{false, "This backup is selected for the pending restore."}));

    // Left for later by a start that found other processes inside the store, the request is
    // not applied by a restart alone: the refusals say what it waits for instead.
    ASSERT_TRUE(store::mark_restore_left_for_later(data_dir()));
    // This sentence replaces the one about restarting for as long as the mark is set; a restart
    // alone would not help while other processes use the store.
    const char* left_for_later =
        "A restore is waiting until the other Tovik processes now using its data have ended; Tovik restores it at its "
        "first start after that. Backups cannot change until then.";
    EXPECT_EQ(call("request_local_restore", {{"id", chosen}}), (Answer{false, left_for_later}));
    EXPECT_EQ(call("create_local_backup"), (Answer{false, left_for_later}));
    for (const auto& summary : call("list_local_backups").value)
        EXPECT_EQ(summary["restoreBlockedReason"], left_for_later);
    // The refused requests made no further backup, not even a rollback.
    EXPECT_EQ(call("list_local_backups").value.size(), 2u);
    // Takes the mark away so that the last check depends on the interrupted write alone.
    ASSERT_TRUE(store::clear_restore_left_for_later(data_dir()));

    // A lone interrupted write protects every backup.
    std::filesystem::rename(data_dir() / "pending-restore.json", data_dir() / "pending-restore.writing");
    // With only the half-written file there, it is unknown which backups the request named, so
    // deletion is refused for all of them.
    EXPECT_EQ(call("delete_local_backup", {{"id", chosen}}),
              (Answer{false, "Tovik could not verify which backups are needed for recovery. Saved backups are protected."}));
}

TEST_F(BackupCommandsTest, AWaitingRequestProtectsItsBackupsOnlyWhenItCanBeTrusted) {
    // Turns the three possible results into one string, so each row can state what it expects as
    // plain text. For a pending restore the string holds the chosen backup first and the rollback
    // second.
    auto describe = [&] {
        auto protection = read_pending_restore_protection(data_dir());
        if (std::holds_alternative<NoRestorePending>(protection))
            return std::string("none");
        if (std::holds_alternative<RestoreUnverifiable>(protection))
            return std::string("unverifiable");
        const auto& pending = std::get<RestorePending>(protection);
        return "pending " + pending.id + " " + pending.rollback_id;
    };
    auto request = [](const std::string& operation, const std::string& id, const std::string& rollback) {
        return json{{"id", id}, {"operation", operation}, {"rollbackBackupId", rollback}}.dump();
    };
    // Serves as the valid row, as the base for the two size rows, and again for the interrupted
    // writes after the loop.
    std::string valid = request("17", "backup-1", "backup-2");
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The pairs sit on the two sides of a limit: 40 digits pass and 41 do not, 65,536 bytes pass
    // and 65,537 do not. The size rows are padded with trailing spaces, which JSON permits, so
    // only the length can decide between them.
    const Case cases[] = {
        {"valid", valid, "pending backup-1 backup-2"},
        {"operation of 40 digits", request(std::string(40, '9'), "backup-1", "backup-2"), "pending backup-1 backup-2"},
        {"operation of 41 digits", request(std::string(41, '9'), "backup-1", "backup-2"), "unverifiable"},
        {"operation with a letter", request("12a", "backup-1", "backup-2"), "unverifiable"},
        {"empty operation", request("", "backup-1", "backup-2"), "unverifiable"},
        {"rollback is the chosen backup", request("17", "backup-1", "backup-1"), "unverifiable"},
        {"identity breaking its rule", request("17", "backup_1", "backup-2"), "unverifiable"},
        {"not JSON", "{", "unverifiable"},
        {"65,537 bytes", valid + std::string(65537 - valid.size(), ' '), "unverifiable"},
        {"65,536 bytes", valid + std::string(65536 - valid.size(), ' '), "pending backup-1 backup-2"},
    };
    EXPECT_EQ(describe(), "none");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(data_dir() / "pending-restore.json", c.text);
        EXPECT_EQ(describe(), c.expected);
        // Even a request that cannot be read stops changes to backups. The content matters only
        // for deciding which backups it names.
        EXPECT_EQ(refuse_while_restore_pending(data_dir()).error(),
                  "A restore is already waiting for restart. Restart Tovik before changing backups.")
            << "only its existence counts";
    }
    write_file(data_dir() / "pending-restore.json", valid);
    // The finished request is valid by itself, but the file beside it may name other backups, so
    // the pair counts as unverifiable.
    write_file(data_dir() / "pending-restore.writing", valid);
    EXPECT_EQ(describe(), "unverifiable") << "an interrupted write beside it";
    std::filesystem::remove(data_dir() / "pending-restore.json");
    EXPECT_EQ(describe(), "unverifiable") << "an interrupted write alone";
    // An interrupted write alone does not hold up new work such as making a backup, although it
    // does protect the existing backups from removal.
    EXPECT_TRUE(refuse_while_restore_pending(data_dir()));
}

TEST_F(BackupCommandsTest, CreationStopsAtLinksAndAMissingStoreWithoutTouchingLiveData) {
    // Calls the function directly because the command picks its own identity, and the name of the
    // staging folder has to be known here. No workspace exists yet, so there is no store to open.
    EXPECT_EQ(create_local_backup(data_dir(), "backup-1").error(),
              "Tovik could not open the current workspace database for backup.");
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "backups/.staging-backup-1")) << "refused before staging";

    make_workspace("live");
    auto outside = data_dir().parent_path() / "outside";
    write_file(outside / "o.png", "outside");
    // Here the link lies inside a managed folder and is met only while its contents are being
    // walked. Further down the managed folder itself is the link, which has a sentence of its own.
    std::filesystem::create_directory_symlink(outside, data_dir() / "screenshots/deeper");
    EXPECT_EQ(create_local_backup(data_dir(), "backup-2").error(),
              "A managed data folder contains a symbolic link; backup stopped without changing data");
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "backups/.staging-backup-2"))
        << "a failed backup removes its staging folder before it answers";

    std::filesystem::remove(data_dir() / "screenshots/deeper");
    std::filesystem::create_directory_symlink(outside, data_dir() / "candidate-profiles");
    EXPECT_EQ(create_local_backup(data_dir(), "backup-3").error(), "Managed backup sources cannot be symbolic links");
    // Removes the link and not the folder it points to; the last check still reads the file there.
    std::filesystem::remove(data_dir() / "candidate-profiles");

    MUST(create_local_backup(data_dir(), "backup-4"));
    // Using an identity again is refused, so an existing backup is not overwritten.
    EXPECT_EQ(create_local_backup(data_dir(), "backup-4").error(), "A backup with this identity already exists.");
    EXPECT_EQ(live_worker(), "live:active");
    EXPECT_EQ(read_file(data_dir() / "screenshots/s.png"), "screenshot of live");
    // After two refusals and one finished backup, the live files and the file behind the links are
    // unchanged.
    EXPECT_EQ(read_file(outside / "o.png"), "outside");
}

// A backup whose database copy was swapped for another file, listed with its true digest.
TEST_F(BackupCommandsTest, ADatabaseCopyMustHoldSoundTaskRecords) {
    make_workspace("current");
    struct Case {
        const char* name;
        const char* schema;
        const char* text;
    };
    // The databases open without trouble and match their digests, so only a look at their contents
    // can refuse them. In the last row the run refers to the worker 'ghost', which has no row, so
    // its foreign key points at nothing.
    const Case cases[] = {
        {"no workers table", "CREATE TABLE notes(id TEXT);", "The backup database is missing its Tovik task records."},
        {"workers without a status", "CREATE TABLE workers(id TEXT PRIMARY KEY);",
         "The backup database is missing its Tovik task records."},
        {"a run of a worker that is gone",
         "CREATE TABLE workers(id TEXT PRIMARY KEY, status TEXT);"
         "CREATE TABLE worker_runs(id TEXT PRIMARY KEY, worker_id TEXT REFERENCES workers(id));"
         "INSERT INTO worker_runs VALUES('r1', 'ghost');",
         "Backup contains broken record relationships"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = backup();
        auto copy = folder(id) / "tovik.sqlite";
        // The old copy goes first so that the schema is built in an empty database and not on top
        // of the real tables.
        std::filesystem::remove(copy);
        {
            // Written as another program would, through SQLite alone: the store's own
            // writes would leave their writers' queue beside the copy.
            auto db = MUST(store::Database::open_with_flags(copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
            ASSERT_EQ(sqlite3_exec(db.handle(), c.schema, nullptr, nullptr, nullptr), SQLITE_OK);
        }
        json changed = manifest(id);
        // Taken after the block above has closed the database, when the file has its final bytes.
        // With the old digest and size, verification would stop at "A backup file changed or is
        // damaged" and not reach the records.
        changed["files"][0]["sha256"] = MUST(file_sha256_hex(copy));
        changed["files"][0]["bytes"] = std::filesystem::file_size(copy);
        write_file(folder(id) / "manifest.json", changed.dump(2));
        EXPECT_EQ(call("verify_local_backup", {{"id", id}}), (Answer{false, c.text}));
    }
}

// SQLite's heap bounded at more and more bytes above what it already uses, so that its
// allocations run out somewhere in the copy or in the check of the copy: a backup and a
// verification answer success or the memory sentence, never a damaged backup, and only a
// backup that was answered as made is listed.
TEST_F(BackupCommandsTest, ABackupWhoseCheckRunsOutOfMemoryIsNeitherCalledDamagedNorListed) {
    make_workspace("bounded");
    const std::string kept = backup();
    const json memory = "There was not enough memory to finish this request. Close other programs and try again.";
    std::set<std::string> made = {kept};
    // Gathers every wrong answer together with its bound, so one run shows all the failing sizes
    // and not just the first.
    std::string failures;
    int refused = 0;
    // Each bound is a quarter larger than the last: 16,384, then 20,480, then 25,600 bytes, up to
    // 4 MiB. Small steps at the start let the memory run out at many different places without a
    // very long loop.
    for (std::int64_t room = 16 * 1024; room <= 4 * 1024 * 1024; room += room / 4) {
        // The limit counts all the memory SQLite holds in this process, so the room is added to
        // what is in use at that moment.
        sqlite3_hard_heap_limit64(sqlite3_memory_used() + room);
        const Answer created = call("create_local_backup");
        const Answer verified = call("verify_local_backup", {{"id", kept}});
        // Zero lifts the limit again. The listing after the loop needs SQLite to work without a
        // bound.
        sqlite3_hard_heap_limit64(0);
        if (created.ok)
            made.insert(created.value["id"].get<std::string>());
        else if (created.value != memory)
            failures += std::to_string(room) + " bytes, backup: " + created.value.dump() + "\n";
        if (!verified.ok && verified.value != memory)
            failures += std::to_string(room) + " bytes, verification: " + verified.value.dump() + "\n";
        refused += created.ok ? 0 : 1;
    }
    EXPECT_EQ(failures, "");
    // Without at least one refusal the loop would have tested nothing but ordinary backups.
    EXPECT_GT(refused, 0) << "no bound made a backup run out of memory";
    std::set<std::string> listed;
    for (const json& entry : call("list_local_backups").value)
        listed.insert(entry["id"].get<std::string>());
    // Equality works in both directions: a refused backup must not be listed, and one answered as
    // made must not be missing.
    EXPECT_EQ(listed, made);
}

TEST_F(BackupCommandsTest, OnlyTheLocalWorkspaceMayAskAndArgumentsAreReadFirst) {
    make_workspace("kept");
    const Answer refused{false, "This action is available only from the local Tovik workspace."};
    for (const char* command : {"create_local_backup", "list_local_backups"}) {
        SCOPED_TRACE(command);
        // Window and page are passed explicitly, in place of the fixture's defaults, to stand for
        // a caller that is not the local workspace.
        EXPECT_EQ(call(command, json::object(), "workspace-shell", "tovik://localhost/src/browser.html"), refused);
    }
    // The refusal comes before any work: not even the backups folder was created.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "backups"));
    // This call lacks the identity and also comes from another window. The answer names the
    // missing key, so arguments are read before the caller is judged.
    auto missing = call("delete_local_backup", json::object(), "focused-shell-0123456789ab", "tovik://localhost/x");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.value.get<std::string>().find("missing required key id"), std::string::npos);
}

// The crash point at which a backup made in a child process is stopped or killed.
const char* g_end_point = "";
// Chooses between the two ways to end: true kills the process at the point, false only asks the
// work to stop. It is set before the fork, so the child starts with its own copy.
bool g_end_kills = false;

// A backup that the program's end stops between its steps (before the store's copy, before
// the managed files, before its check), or whose process is killed, leaves nothing of itself
// once the end, or the next start, is done, and the recovery notice names it; a notice
// already there stays before it.
TEST_F(BackupCommandsTest, ABackupThatTheEndStopsOrThatWasKilledIsRemovedAndNamedAtTheNextStart) {
    // In the rows that do not kill, the child goes on running and must clean up by itself; in the
    // killing row the cleaning is left to the next start. The earlier notice, when given, must
    // survive in front of the new one.
    struct Case {
        const char* name;
        const char* point;
        bool kills;
        const char* notice_before;
    } const cases[] = {
        {"stopped before the store is copied", "backup-room-checked", false, nullptr},
        {"stopped before the managed files", "backup-database-copied", false, nullptr},
        {"stopped beside an earlier notice", "backup-database-copied", false, "An earlier notice."},
        {"killed once the store was copied", "backup-database-copied", true, nullptr},
    };
    make_workspace("ending");
    write_file(data_dir() / "content-assets/images/large.png", std::string(4 * 1024 * 1024, 'p'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts without a notice; otherwise the text of the row before would count as
        // an earlier one.
        std::filesystem::remove(data_dir() / "recovery-notice.txt");
        if (c.notice_before)
            write_file(data_dir() / "recovery-notice.txt", c.notice_before);
        // Chosen by the parent, which still needs it once the child is gone to find the staging
        // folder and to build the expected notice.
        const std::string identity = MUST(new_backup_identity());
        g_end_point = c.point;
        g_end_kills = c.kills;
        const pid_t child = ::fork();
        if (child == 0) {
            set_crash_point_hook([](std::string_view point) {
                if (point != g_end_point)
                    return;
                if (g_end_kills)
                    ::raise(SIGKILL);
                // Only records the request and returns, so the backup continues until it next
                // looks for a stop. That way its own cleanup runs, which the kill above does not
                // allow.
                stop_stoppable_work();
            });
            auto made = create_local_backup(data_dir(), identity);
            // Checks both the kind of the error and its text, since callers may go by either. Any
            // other outcome, including a finished backup, gives exit code 1.
            const bool stopped = !made && made.error().is(ErrorKind::closing) && made.error() == backup_stopped_text;
            ::_exit(stopped ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::filesystem::path staging = data_dir() / "backups" / (".staging-" + identity);
        if (c.kills) {
            ASSERT_TRUE(WIFSIGNALED(status));
            // Proves that the kill really left something behind; without it the sweep that follows
            // would have nothing to remove.
            EXPECT_TRUE(std::filesystem::exists(staging));
            remove_leftover_work(data_dir());
        } else {
            // In this branch no sweep is run, so the checks below show that the stopped backup
            // removed its files and wrote the notice before it answered.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_FALSE(std::filesystem::exists(staging));
        EXPECT_FALSE(std::filesystem::exists(folder(identity)));
        // The file of pages lies beside the staging folder and not in it, so removing the folder
        // alone would leave it.
        EXPECT_FALSE(std::filesystem::exists(staging.parent_path() / ".tovik.sqlite.pages"));
        const std::string named = unfinished_backup_notice(identity);
        // An earlier notice keeps its place and a blank line separates the two. Nothing may follow
        // the new sentence, since the whole file is compared.
        EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt"),
                  c.notice_before ? std::string(c.notice_before) + "\n\n" + named : named);
        EXPECT_EQ(call("get_recovery_notice").value, c.notice_before ? std::string(c.notice_before) + "\n\n" + named : named);
        // A start after that finds nothing more to name.
        remove_leftover_work(data_dir());
        // The second sweep must not name the same backup again, so the text stays exactly as it
        // was.
        EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt"),
                  c.notice_before ? std::string(c.notice_before) + "\n\n" + named : named);
    }
    // The work of a thread outside a backup is never stopped, even after a stop was asked:
    // this process asked none, and a backup here is made whole.
    EXPECT_FALSE(work_stop_asked());
    EXPECT_TRUE(call("create_local_backup").ok);
}

// A restore request that the program's end stops while it saves the current data (its
// rollback backup, before or after the store's copy): the request answers that the restore
// was not made, nothing is left for a start to restore, the rollback's copy is gone, and the
// next start's notice says that the restore asked for was not made, naming its backup.
TEST_F(BackupCommandsTest, ARestoreRequestThatTheEndStopsSaysTheRestoreAskedForWasNotMade) {
    make_workspace("kept");
    const Answer made = call("create_local_backup");
    ASSERT_TRUE(made.ok) << made.value.dump();
    const std::string asked = made.value["id"];
    // The first point is reached before the store is copied and the second after it, so the stop
    // is tried both with nothing copied and with a copy to remove.
    for (const char* point : {"backup-room-checked", "backup-database-copied"}) {
        SCOPED_TRACE(point);
        std::filesystem::remove(data_dir() / "recovery-notice.txt");
        g_end_point = point;
        const pid_t child = ::fork();
        if (child == 0) {
            set_crash_point_hook([](std::string_view reached) {
                if (reached == g_end_point)
                    stop_stoppable_work();
            });
            auto requested = request_local_restore(data_dir(), asked);
            // The error must speak of the restore, which is what the user asked for, and not of
            // the rollback backup that was actually interrupted.
            const bool stopped = !requested && requested.error().is(ErrorKind::closing) &&
                                 requested.error() == restore_stopped_text;
            // An exit code can only say that something was wrong, so the child prints the answer
            // it got before it leaves.
            if (!stopped)
                std::fprintf(stderr, "%s\n", requested ? "recorded" : requested.error().c_str());
            ::_exit(stopped ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
        std::set<std::string> listed;
        for (const json& entry : call("list_local_backups").value)
            listed.insert(entry["id"].get<std::string>());
        // Only the backup asked for remains; a rollback backup in the list would mean that the
        // stopped copy had been finished.
        EXPECT_EQ(listed, std::set<std::string>{asked});
        remove_leftover_work(data_dir());
        // The file holds this one sentence and nothing else, so the unfinished rollback is not
        // also reported as a lost backup.
        EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt"), unmade_restore_notice(asked));
    }
    // Written out in full, because the comparison above uses the same function on both sides and
    // would not notice a change in the wording.
    EXPECT_EQ(unmade_restore_notice(asked),
              "The restore of the backup " + asked +
                  " that you asked for was not made: Tovik ended while it was saving your current data first, and "
                  "your data stays as it was. Ask for the restore again when you need it.");
}

}  // namespace
}  // namespace tovik::data_safety
