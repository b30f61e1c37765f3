// The sentence of a failed file operation: the system's own text, except where the system had
// no memory for the operation, which says nothing of the file and answers the memory sentence.

#include "platform/os_error.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "support/out_of_memory.h"

namespace tovik::platform {
namespace {

TEST(FileErrorText, CarriesTheSystemsTextOrTheMemorySentenceWithItsKind) {
    struct Case {
        const char* name;
        int error;
        std::string sentence;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"a refusal", EACCES, "Could not list /data/backups: Permission denied", ErrorKind::unspecified},
        {"a full disk", ENOSPC, "Could not list /data/backups: No space left on device", ErrorKind::no_room},
        {"no memory", ENOMEM, k_out_of_memory_text, ErrorKind::out_of_memory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Error text = file_error_text("list", "/data/backups", c.error);
        EXPECT_EQ(text, c.sentence);
        EXPECT_EQ(text.kind(), c.kind);
    }
}

}  // namespace
}  // namespace tovik::platform
