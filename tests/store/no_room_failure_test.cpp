// A store failure is of kind no_room exactly when the disk had no room for what it had to
// write, whichever file met it (the store, its log, its shared memory), on a small file
// system of the test's own that fills up; its sentence stays SQLite's.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::store {
namespace {

class NoRoomFailure : public ::testing::Test {
protected:
    testing::TempFolder folder;
    bool mounted = false;

    void SetUp() override {
        if (::mount("tovik-no-room", folder.path().c_str(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "no file system of the test's own can be mounted here";
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(folder.path().c_str(), MNT_DETACH);
    }

    // Takes all but `kilobytes` of the file system's free room.
    void leave_free(std::uint64_t kilobytes) {
        const std::filesystem::path filler = folder / "filler";
        std::filesystem::remove(filler);
        struct statvfs room {};
        ASSERT_EQ(::statvfs(folder.path().c_str(), &room), 0);
        const std::uint64_t available = room.f_bavail * room.f_frsize;
        ASSERT_GT(available, kilobytes * 1024);
        const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(available - kilobytes * 1024)), 0);
        ::close(fd);
    }
};

TEST_F(NoRoomFailure, AWriteThatFindsTheDiskFullFailsOfKindNoRoomWithTheStoresText) {
    Database db = testing::create_database(folder / "t.sqlite");
    MUST(db.execute_batch("CREATE TABLE notes(body TEXT); CREATE TABLE other(id TEXT UNIQUE);"
                          "INSERT INTO other VALUES ('taken');"));
    // A failure of another kind on the same full disk keeps its own kind.
    leave_free(0);
    auto taken = db.execute("INSERT INTO other VALUES ('taken')");
    ASSERT_FALSE(taken);
    EXPECT_FALSE(taken.error().is(ErrorKind::no_room)) << taken.error();
    std::string wrong;
    for (int row = 0; row < 64; ++row) {
        auto transaction = MUST(Transaction::begin(db, TransactionKind::Immediate));
        auto written = db.execute("INSERT INTO notes VALUES (printf('%.*c', 65536, 'x'))");
        if (written)
            written = transaction.commit();
        if (written)
            continue;
        EXPECT_TRUE(written.error().is(ErrorKind::no_room)) << written.error();
        EXPECT_TRUE(written.error() == "database or disk is full" || written.error() == "disk I/O error")
            << written.error();
        return;
    }
    FAIL() << "the disk never filled";
}

}  // namespace
}  // namespace tovik::store
