/*
 * Compares what file_names_of reports with the system's own stat for a file, its links and a
 * folder. One set of names is built first and looked up by path in a table of cases; then the
 * file's names are removed while a descriptor keeps it open, and the same file is asked for by
 * descriptor. The order matters, as the link counts in the table hold only while both names exist.
 */
#include "platform/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/test_environment.h"

namespace tovik::platform {
namespace {

using testing::TemporaryDirectory;

// The looks agree with stat on which file it is and how many names it has, a symbolic link
// being itself or its file as asked, and a file open at a descriptor whose name went
// answering no links.
TEST(FileNames, NameTheFileItsKindAndItsLinksAsStatDoes) {
    TemporaryDirectory folder;
    const auto file = folder.path() / "store";
    std::ofstream(file) << "x";
    std::filesystem::create_hard_link(file, folder.path() / "second");
    std::filesystem::create_symlink(file, folder.path() / "linked");
    std::filesystem::create_directory(folder.path() / "folder");
    // Taken while both names exist, as the reference for device and inode that the later
    // comparisons use.
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);

    struct Case {
        const char* name;
        std::filesystem::path path;
        LastLink last;
        FileKind kind;
        std::uint64_t links;
    };
    // The file counts 2, for store and second. The symbolic link adds nothing to that count and is
    // a file of its own with 1 when looked at, but gives its target's 2 when followed. The empty
    // folder counts its name and its own dot entry.
    const Case cases[] = {
        {"a file with two names", file, LastLink::looked_at, FileKind::regular, 2},
        {"a link followed", folder.path() / "linked", LastLink::followed, FileKind::regular, 2},
        {"a link looked at", folder.path() / "linked", LastLink::looked_at, FileKind::symbolic_link, 1},
        {"a folder", folder.path() / "folder", LastLink::looked_at, FileKind::directory, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto names = file_names_of(c.path, c.last);
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(names->kind, c.kind);
        EXPECT_EQ(names->links, c.links);
        // Only the regular cases lead to the file that stat was asked about; the link itself and
        // the folder have inodes of their own.
        if (c.kind == FileKind::regular) {
            EXPECT_EQ(names->device, static_cast<std::uint64_t>(status.st_dev));
            EXPECT_EQ(names->inode, static_cast<std::uint64_t>(status.st_ino));
        }
    }
    EXPECT_FALSE(file_names_of(folder.path() / "missing", LastLink::looked_at).has_value());
    EXPECT_FALSE(file_names_of(folder.path() / "missing", LastLink::followed).has_value());

    // Opened before the names go, since the open descriptor is what keeps the inode alive once its
    // last name is removed.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::filesystem::remove(file);
    std::filesystem::remove(folder.path() / "second");
    auto open_file = file_names_of(fd);
    ::close(fd);
    ASSERT_TRUE(open_file.has_value());
    EXPECT_EQ(open_file->links, 0u);
    EXPECT_EQ(open_file->inode, static_cast<std::uint64_t>(status.st_ino));
    // No open file has descriptor -1, so the answer is empty rather than a record of zeros.
    EXPECT_FALSE(file_names_of(-1).has_value());
}

}  // namespace
}  // namespace tovik::platform
