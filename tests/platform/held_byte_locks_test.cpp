#include "platform/held_byte_locks.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_environment.h"

namespace tovik::platform {
namespace {

using testing::TemporaryDirectory;

// Takes a POSIX lock of `type` on the byte at `offset` of `fd`; whether it was granted.
bool lock_byte(int fd, short type, off_t offset) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = 1;
    return ::fcntl(fd, F_SETLK, &range) == 0;
}

// A child process that write-locks the byte at `offset` of `path` and holds it until it is
// killed; answers its pid once the lock is held.
pid_t holder_of(const std::filesystem::path& path, off_t offset) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        const char granted = fd >= 0 && lock_byte(fd, F_WRLCK, offset) ? 'y' : 'n';
        (void)!::write(ready[1], &granted, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char granted = 'n';
    (void)!::read(ready[0], &granted, 1);
    ::close(ready[0]);
    return granted == 'y' ? child : -1;
}

// Whether another process could take a read lock on the byte at `offset` of `path` now,
// asked of a child process (a lock of this process's own is in the child's way only when
// this process still holds it).
bool another_process_sees_a_write_lock(const std::filesystem::path& path, off_t offset) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct flock range {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = offset;
        range.l_len = 1;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &range) == 0 && range.l_type == F_WRLCK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void end(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

class HeldByteLocks : public ::testing::Test {
protected:
    HeldByteLocks() { std::ofstream(file()) << std::string(256, '\0'); }
    std::filesystem::path file() const { return m_folder.path() / "store.sqlite-shm"; }

    TemporaryDirectory m_folder;
};

TEST_F(HeldByteLocks, AnotherProcesssWriteLockIsSeenAndThisProcesssOwnLocksAreKept) {
    EXPECT_FALSE(byte_write_locked_by_another_process(file(), 128));
    EXPECT_FALSE(byte_write_locked_by_another_process(m_folder.path() / "missing-shm", 128));

    const pid_t holder = holder_of(file(), 128);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(byte_write_locked_by_another_process(file(), 128));
    EXPECT_FALSE(byte_write_locked_by_another_process(file(), 129));
    end(holder);
    EXPECT_FALSE(byte_write_locked_by_another_process(file(), 128));

    // This process's own write lock is not another's, and looking lets go of none of it: a
    // close of any descriptor of this process's table on the file would.
    const int own = ::open(file().c_str(), O_RDWR);
    ASSERT_GE(own, 0);
    ASSERT_TRUE(lock_byte(own, F_WRLCK, 128));
    ASSERT_TRUE(lock_byte(own, F_WRLCK, 120));
    EXPECT_FALSE(byte_write_locked_by_another_process(file(), 128));
    EXPECT_FALSE(byte_write_locked_by_another_process(file(), 120));
    EXPECT_TRUE(another_process_sees_a_write_lock(file(), 128));
    EXPECT_TRUE(another_process_sees_a_write_lock(file(), 120));
    ::close(own);
}

// The kernel's list of locks shifts between the pages it is read in while other processes
// take and let go of locks; a lock held all along is seen at every look however many do.
TEST_F(HeldByteLocks, AHeldLockIsSeenAtEveryLookWhileManyProcessesLockAndUnlock) {
    const std::filesystem::path busy = m_folder.path() / "busy";
    std::ofstream(busy) << std::string(4096, '\0');
    std::vector<pid_t> churners;
    for (int n = 0; n < 6; ++n) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(busy.c_str(), O_RDWR);
            for (unsigned round = 0;; ++round) {
                // Many locks of its own, let go of in one close, again and again.
                for (off_t byte = 0; byte < 200; ++byte)
                    lock_byte(fd, F_RDLCK, n * 400 + byte * 2);
                struct flock all {};
                all.l_type = F_UNLCK;
                all.l_whence = SEEK_SET;
                ::fcntl(fd, F_SETLK, &all);
            }
        }
        churners.push_back(child);
    }
    const pid_t holder = holder_of(file(), 128);
    ASSERT_GT(holder, 0);
    int missed = 0;
    for (int look = 0; look < 300; ++look)
        missed += byte_write_locked_by_another_process(file(), 128) ? 0 : 1;
    end(holder);
    for (const pid_t child : churners)
        end(child);
    EXPECT_EQ(missed, 0);
}

// A lock that lives as long as its open file (a writers' turn's) is let go of as its
// descriptor is closed after a look, however soon: the look keeps no hold on the files this
// process had open while it was made.
TEST_F(HeldByteLocks, AFileClosedAfterALookLetsGoOfItsLockAtOnce) {
    const std::filesystem::path turns = m_folder.path() / "turns";
    std::ofstream(turns) << std::string(16, '\0');
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // Each round locks the file through one open of it, looks, closes that open, and locks
    // the file through another: a lock still held by the first open refuses the second.
    int refused = 0;
    for (int round = 0; round < 500; ++round) {
        const int first = ::open(turns.c_str(), O_RDWR | O_CLOEXEC);
        refused += first >= 0 && ::fcntl(first, F_OFD_SETLK, &whole) == 0 ? 0 : 1;
        (void)byte_write_locked_by_another_process(file(), 128);
        ::close(first);
        const int second = ::open(turns.c_str(), O_RDWR | O_CLOEXEC);
        refused += second >= 0 && ::fcntl(second, F_OFD_SETLK, &whole) == 0 ? 0 : 1;
        ::close(second);
    }
    EXPECT_EQ(refused, 0);
}

// Makes the calling process's kernel refuse close_range as kernels before 5.9, which lack
// it, do (ENOSYS): the look through the file cannot be made there. True once in place.
bool refuse_close_range() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program {};
    program.len = static_cast<unsigned short>(sizeof filter / sizeof filter[0]);
    program.filter = filter;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return false;
    return ::syscall(SYS_close_range, ~0U, ~0U, 0U) != 0 && errno == ENOSYS;
}

// Where the file cannot be looked at itself (a kernel without close_range), the kernel's list
// of locks answers: another process's write lock on the byte is seen, a neighbouring byte's
// is not, a read lock is in nobody's way, a missing file holds nothing, and this process's
// own locks are neither counted nor let go of. Each look is made in a child process whose
// kernel refuses close_range; the holders are processes of their own.
TEST_F(HeldByteLocks, WithoutALookThroughTheFileTheKernelsListOfLocksAnswers) {
    const pid_t writer = holder_of(file(), 128);
    ASSERT_GT(writer, 0);
    const std::filesystem::path read_locked = m_folder.path() / "read-locked";
    std::ofstream(read_locked) << std::string(256, '\0');
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int fd = ::open(read_locked.c_str(), O_RDONLY);
        const char granted = fd >= 0 && lock_byte(fd, F_RDLCK, 128) ? 'y' : 'n';
        (void)!::write(ready[1], &granted, 1);
        for (;;)
            ::pause();
    }
    char granted = 'n';
    ASSERT_EQ(::read(ready[0], &granted, 1), 1);
    ASSERT_EQ(granted, 'y');

    // Each look's answer, '1' or '0', in this order; 'x' first when close_range was not refused.
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    const pid_t looker = ::fork();
    if (looker == 0) {
        std::string seen = refuse_close_range() ? "" : "x";
        auto look = [&](const std::filesystem::path& path, std::uint64_t offset) {
            seen += byte_write_locked_by_another_process(path, offset) ? '1' : '0';
        };
        // The list shifts between the pages it is read in while other processes lock files,
        // so a lock held all along may be missed by one reading (never seen where none is):
        // the held byte is asked again a few times.
        bool held = false;
        for (int tries = 0; tries < 20 && !held; ++tries)
            held = byte_write_locked_by_another_process(file(), 128);
        seen += held ? '1' : '0';
        look(file(), 129);
        look(read_locked, 128);
        look(m_folder.path() / "missing-shm", 128);
        // This process's own write lock, on another byte of the same file.
        const int own = ::open(file().c_str(), O_RDWR);
        const bool locked = own >= 0 && lock_byte(own, F_WRLCK, 120);
        look(file(), 120);
        seen += locked && another_process_sees_a_write_lock(file(), 120) ? 'k' : 'l';
        (void)!::write(answers[1], seen.data(), seen.size());
        ::_exit(0);
    }
    ::close(answers[1]);
    char buffer[16] = {};
    const ssize_t got = ::read(answers[0], buffer, sizeof buffer);
    ::waitpid(looker, nullptr, 0);
    end(writer);
    end(reader);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "10000k");
}

}  // namespace
}  // namespace tovik::platform
