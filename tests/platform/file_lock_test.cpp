/*
 * Checks locks taken on real files in a temporary folder, both as an object that holds its lock
 * for its lifetime and as one open file locked and unlocked many times. The tests share a fixture
 * whose single path makes its locks compete, and most make a second attempt without waiting while
 * the first lock is still held. A refusal is thus an immediate result, with a failure kind and
 * often a message to compare. Two tests use a second thread, where a lock is waited for until its
 * holder lets go.
 */
#include "platform/file_lock.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/test_environment.h"

namespace tovik::platform {
namespace {

using testing::TemporaryDirectory;

// GoogleTest builds a new fixture for each test, so no lock file is carried over from one test to
// another.
class FileLockTest : public ::testing::Test {
protected:
    // Names the file without creating it; the tests rely on this to meet a path where nothing
    // exists yet.
    std::filesystem::path lock_path() const { return m_folder.path() / "test.lock"; }

    // Asks without waiting, so a lock left behind by an earlier step fails the test at once
    // instead of hanging it.
    FileLock must_lock(LockMode mode) {
        auto lock = FileLock::acquire(lock_path(), mode, LockWait::DontWait);
        EXPECT_TRUE(lock.has_value()) << lock.error().message;
        return std::move(*lock);
    }

    // Outlives the locks in a test body, since a test's locals are destroyed before the fixture's
    // members.
    TemporaryDirectory m_folder;
};

TEST_F(FileLockTest, ModesConflictAsReadersAndWriterLocks) {
    // One row is a lock already held, the lock then asked for, and whether both may stand
    // together. Only shared beside shared may: with Shared held and Exclusive wanted, the second
    // attempt must come back as NotGranted.
    struct Case {
        const char* name;
        LockMode held;
        LockMode wanted;
        bool granted;
    };
    const Case cases[] = {
        {"shared beside shared", LockMode::Shared, LockMode::Shared, true},
        {"exclusive beside shared", LockMode::Shared, LockMode::Exclusive, false},
        {"shared beside exclusive", LockMode::Exclusive, LockMode::Shared, false},
        {"exclusive beside exclusive", LockMode::Exclusive, LockMode::Exclusive, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round, so its destructor frees the file for the next case. If it stayed,
        // the shared lock of the second case would refuse the exclusive one that the third case
        // starts with.
        FileLock held = must_lock(c.held);
        // A second open of the file is a second open file description, so flock treats it
        // as another holder even inside this process.
        auto second = FileLock::acquire(lock_path(), c.wanted, LockWait::DontWait);
        EXPECT_EQ(second.has_value(), c.granted);
        if (!c.granted) {
            EXPECT_EQ(second.error().failure, LockFailure::NotGranted);
            EXPECT_EQ(second.error().message,
                      "The lock on " + lock_path().string() + " is already held.");
        }
    }
}

TEST_F(FileLockTest, ReleaseAndDestructionFreeTheLock) {
    {
        // The braces end this lock's life without a call to release, and the next must_lock
        // succeeds only if the destructor freed it.
        FileLock scoped = must_lock(LockMode::Exclusive);
        EXPECT_TRUE(scoped.holds_lock());
    }
    FileLock held = must_lock(LockMode::Exclusive);
    held.release();
    EXPECT_FALSE(held.holds_lock());
    // Can be granted only because release already freed the lock, although the object held is
    // still alive.
    FileLock moved_into = must_lock(LockMode::Exclusive);
    FileLock target = std::move(moved_into);
    EXPECT_FALSE(moved_into.holds_lock());
    EXPECT_TRUE(target.holds_lock());
    // The refusal proves that the move carried the lock along: had it been dropped on the way,
    // this third attempt would be granted.
    EXPECT_FALSE(FileLock::acquire(lock_path(), LockMode::Exclusive, LockWait::DontWait));
}

// A kept file is locked and unlocked many times over one open: each lock keeps out the
// other opens of the file, each unlock lets them in, and closing drops a lock still held.
TEST_F(FileLockTest, AKeptFileLocksAndUnlocksOverOneOpen) {
    // Opening takes no lock by itself, which is why an exclusive lock can be had further down
    // while this object is still open.
    auto kept = KeptLockFile::open(lock_path());
    ASSERT_TRUE(kept.has_value()) << kept.error().message;
    // Several rounds over the same object show that an unlock leaves the file open and ready to be
    // locked again.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(kept->lock(LockMode::Shared, LockWait::DontWait));
        EXPECT_FALSE(FileLock::acquire(lock_path(), LockMode::Exclusive, LockWait::DontWait));
        // The lock granted here is a temporary that ends with the statement, so it can't stand in
        // the way of the exclusive attempt after the unlock.
        EXPECT_TRUE(FileLock::acquire(lock_path(), LockMode::Shared, LockWait::DontWait));
        kept->unlock();
        EXPECT_TRUE(FileLock::acquire(lock_path(), LockMode::Exclusive, LockWait::DontWait));
    }
    {
        FileLock other = must_lock(LockMode::Exclusive);
        auto refused = kept->lock(LockMode::Shared, LockWait::DontWait);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().failure, LockFailure::NotGranted);
    }
    {
        // The inner scope closes this second open while its exclusive lock is still held. No
        // unlock is called on it, so the attempt after the scope is granted only if closing drops
        // the lock.
        auto closing = KeptLockFile::open(lock_path());
        ASSERT_TRUE(closing.has_value());
        kept->unlock();
        ASSERT_TRUE(closing->lock(LockMode::Exclusive, LockWait::DontWait));
    }
    EXPECT_TRUE(FileLock::acquire(lock_path(), LockMode::Exclusive, LockWait::DontWait));
    // With OpenExisting an absent file is an error instead of being created, and it has its own
    // failure kind, Missing, apart from OpenFailed.
    auto missing = KeptLockFile::open(m_folder.path() / "absent.lock", LockFileOpen::OpenExisting);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().failure, LockFailure::Missing);
}

// Once its name belongs to nobody or to another file, a kept file says so: a lock on it
// would keep out nobody who opens the path.
TEST_F(FileLockTest, AKeptFileTellsWhenItLostItsName) {
    const auto other = m_folder.path() / "other.lock";
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"deleted", [&] { std::filesystem::remove(lock_path()); }},
        {"replaced by a rename", [&] {
             (void)FileLock::acquire(other, LockMode::Shared, LockWait::DontWait);
             // The acquire before it is there only to create other.lock. The rename then puts a
             // different file under the lock path, while the kept object still has the earlier one
             // open.
             std::filesystem::rename(other, lock_path());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Creates the file again after the first case deleted it, so each case starts with an open
        // file that has its name.
        auto kept = KeptLockFile::open(lock_path());
        ASSERT_TRUE(kept.has_value());
        // Asked before the change as well, so that an answer of false afterwards can only come
        // from the change.
        EXPECT_TRUE(kept->is_still_named());
        c.change();
        EXPECT_FALSE(kept->is_still_named());
    }
}

TEST_F(FileLockTest, CreatesAMissingFileAndNeverTruncatesAnExistingOne) {
    {
        FileLock created = must_lock(LockMode::Exclusive);
        EXPECT_TRUE(std::filesystem::is_regular_file(lock_path()));
    }
    // Gives the file some text before it is locked again; an open that truncates would still get
    // the lock but leave the text empty.
    testing::write_file(lock_path(), "kept");
    FileLock held = must_lock(LockMode::Exclusive);
    EXPECT_EQ(testing::read_file(lock_path()), "kept");
}

TEST_F(FileLockTest, OpenFailuresCarryTheSystemText) {
    auto missing = FileLock::acquire(lock_path(), LockMode::Shared, LockWait::DontWait,
                                     LockFileOpen::OpenExisting);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().failure, LockFailure::Missing);
    EXPECT_EQ(missing.error().message,
              "Could not open " + lock_path().string() + ": No such file or directory");
    // The failed open must not have created the file. The next step also depends on this, as it
    // makes a folder under the same name.
    EXPECT_FALSE(std::filesystem::exists(lock_path()));

    // A folder in the place of the file makes the default open fail with a system error other than
    // absence, so the kind is OpenFailed and not Missing.
    std::filesystem::create_directory(lock_path());
    auto folder = FileLock::acquire(lock_path(), LockMode::Exclusive, LockWait::DontWait);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().failure, LockFailure::OpenFailed);
    EXPECT_EQ(folder.error().message, "Could not open " + lock_path().string() + ": Is a directory");
}

// A lock file with a second name keeps out the processes of whatever other folder names
// it too: every way in refuses it by name before any lock is taken, and says which link it
// is. A folder (a work folder's claim) is locked as it is.
TEST_F(FileLockTest, ALockFileWithASecondNameIsRefusedByName) {
    const std::filesystem::path elsewhere = m_folder.path() / "elsewhere.lock";
    struct Case {
        const char* name;
        std::function<void()> make;
        LockFileLink link;
    } const cases[] = {
        {"a hard link", [&] { std::filesystem::create_hard_link(elsewhere, lock_path()); }, LockFileLink::hard_link},
        {"a symbolic link", [&] { std::filesystem::create_symlink(elsewhere, lock_path()); },
         LockFileLink::symbolic_link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names go before each round, because neither kind of link can be created over an
        // existing name. Removing a symbolic link takes away the link and not its file.
        std::filesystem::remove(lock_path());
        std::filesystem::remove(elsewhere);
        testing::write_file(elsewhere, "");
        c.make();
        const std::string sentence = lock_file_with_second_name_text(lock_path(), c.link);
        // The refusal must not depend on whether the open may create the file, so both ways of
        // opening are tried, then try_acquire and KeptLockFile.
        for (LockFileOpen open : {LockFileOpen::CreateIfMissing, LockFileOpen::OpenExisting}) {
            auto lock = FileLock::acquire(lock_path(), LockMode::Shared, LockWait::DontWait, open);
            ASSERT_FALSE(lock);
            EXPECT_EQ(lock.error().failure, LockFailure::SecondName);
            EXPECT_EQ(lock.error().message, sentence);
        }
        auto tried = FileLock::try_acquire(lock_path(), LockMode::Exclusive);
        ASSERT_FALSE(tried);
        EXPECT_EQ(tried.error().message, sentence);
        auto kept = KeptLockFile::open(lock_path());
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error().failure, LockFailure::SecondName);
    }
    // The loop compares messages with the output of this same function, so the wording itself is
    // pinned here against a literal.
    EXPECT_EQ(lock_file_with_second_name_text(lock_path(), LockFileLink::hard_link),
              "The lock file " + lock_path().string() +
                  " has more than one name (a hard link, as a folder copied with cp -al keeps), so Tovik cannot keep "
                  "the processes of this data folder apart from those of another folder that shares it. Copy the "
                  "data folder without links (cp -a rather than cp -al), or delete this file while no Tovik uses "
                  "this folder; Tovik then makes its own.");
    EXPECT_NE(lock_file_with_second_name_text(lock_path(), LockFileLink::symbolic_link)
                  .find(" is a symbolic link to a file elsewhere, so Tovik"),
              std::string::npos);

    const std::filesystem::path folder = m_folder.path() / "work";
    std::filesystem::create_directory(folder);
    // On many file systems a folder has a link count above one through its own dot entry, so a
    // check of the count alone would refuse this claim.
    auto claim = FileLock::acquire(folder, LockMode::Exclusive, LockWait::DontWait, LockFileOpen::OpenExisting);
    EXPECT_TRUE(claim) << claim.error().message;
}

TEST_F(FileLockTest, OpenExistingLocksAFileThatExists) {
    testing::write_file(lock_path(), "");
    auto shared = FileLock::acquire(lock_path(), LockMode::Shared, LockWait::DontWait,
                                    LockFileOpen::OpenExisting);
    ASSERT_TRUE(shared) << shared.error().message;
    // Shows that the shared lock is really held and not just that the file was opened.
    EXPECT_FALSE(FileLock::acquire(lock_path(), LockMode::Exclusive, LockWait::DontWait));
}

TEST_F(FileLockTest, DescriptorIsClosedOnExec) {
    FileLock held = must_lock(LockMode::Exclusive);
    int found = 0;
    // Each entry here is a link named after a descriptor number and pointing to what is open
    // there, which finds the lock's descriptor without asking FileLock for it.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (error || target != lock_path())
            continue;
        int fd = std::stoi(entry.path().filename().string());
        // A descriptor without this flag would pass to a program started with exec, and a flock
        // lock lasts until every descriptor of its open file is closed, so that program could keep
        // the lock held.
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ++found;
    }
    // Guards against a loop that matched nothing and so checked nothing, and against a second
    // descriptor left open on the file.
    EXPECT_EQ(found, 1);
}

TEST_F(FileLockTest, WaitingAcquireBlocksUntilTheHolderReleases) {
    FileLock held = must_lock(LockMode::Exclusive);
    // Written by the waiter and read by the test thread while both run, hence atomic.
    std::atomic<bool> acquired = false;
    std::thread waiter([&] {
        auto lock = FileLock::acquire(lock_path(), LockMode::Exclusive, LockWait::Wait);
        EXPECT_TRUE(lock.has_value());
        acquired = true;
    });
    // Not a timing assertion: the waiter may be slow, but it must never get the lock
    // while it is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired);
    // Must come before the join: the waiter returns only once it has the lock, so joining first
    // would never end.
    held.release();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST_F(FileLockTest, ABoundedAcquireGivesUpWhileHeldAndTakesTheLockOnceFreed) {
    // A shared lock is enough to block the exclusive attempts that follow.
    FileLock held = must_lock(LockMode::Shared);
    auto refused = FileLock::acquire_within(lock_path(), LockMode::Exclusive, std::chrono::milliseconds(30),
                                            std::chrono::milliseconds(5));
    ASSERT_TRUE(refused.has_value()) << refused.error().message;
    // Two layers answer here: the outer result tells whether an error occurred, the inner one
    // whether the lock was obtained. Running out of the 30 milliseconds is no error, so the outer
    // has a value and the inner is empty.
    EXPECT_FALSE(refused->has_value());

    std::thread holder_leaves([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held.release();
    });
    // The holder leaves after about 50 milliseconds, far inside the 30 second bound, so a slow
    // machine does not turn the wait into a refusal.
    auto granted = FileLock::acquire_within(lock_path(), LockMode::Exclusive, std::chrono::seconds(30),
                                            std::chrono::milliseconds(5));
    // Joined before the assertions, because a failed ASSERT returns from the test and destroying a
    // thread that is still joinable terminates the process.
    holder_leaves.join();
    ASSERT_TRUE(granted.has_value()) << granted.error().message;
    ASSERT_TRUE(granted->has_value());
    EXPECT_TRUE((*granted)->holds_lock());

    // The parent folder does not exist, so the file can't be created either. This comes back as an
    // error in the outer result, unlike a lock that is merely held.
    auto unopenable = FileLock::acquire_within(m_folder.path() / "missing" / "test.lock", LockMode::Exclusive,
                                               std::chrono::milliseconds(0), std::chrono::milliseconds(5));
    ASSERT_FALSE(unopenable.has_value());
    EXPECT_EQ(unopenable.error().failure, LockFailure::OpenFailed);
}

}  // namespace
}  // namespace tovik::platform
