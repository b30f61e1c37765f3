// The first open of a library with each allocation of the opening thread failing in turn,
// each in a fresh process that had not loaded it: the loader's every text for memory it
// could not get answers the memory sentence, never that the library could not be loaded,
// an open made despite a failure works, and the process can open the library once memory
// is back. The open succeeds once the sweep is past its last allocation.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "support/calling_thread_allocations.h"
#include "support/out_of_memory.h"
#include "support/shared_library.h"

namespace {

// The loader's text that the last dlerror gave, kept without allocating.
char last_loader_text[1024];

}  // namespace

// The C library's dlerror, through which the test sees the text SharedLibrary::open read.
extern "C" char* dlerror() noexcept {
    using Next = char* (*)();
    static const auto next = reinterpret_cast<Next>(::dlsym(RTLD_NEXT, "dlerror"));
    char* text = next();
    std::strncpy(last_loader_text, text != nullptr ? text : "", sizeof last_loader_text - 1);
    return text;
}

namespace tovik::support {
namespace {

// What a first open of a library did with one allocation failing.
struct FailedOpen {
    bool failed = false;    // the allocation was reached (else the open is past its last)
    std::string answer;     // "opened", "memory" for the memory sentence, or the answer given
    std::string loader;     // the loader's text, for a failure
    std::string afterward;  // "opened" when the library (opened despite the failure, or again
                            // with none) gives its function, else the answer that came instead
};

// In a child that has not loaded `name`: the line "failed\tanswer\tloader\tafterward" to `out`.
// SharedLibrary keeps what it opened for the life of the process, as the program does.
[[noreturn]] void open_failing_at(const char* name, const char* symbol, std::uint64_t nth, int out) {
    if (::dlopen(name, RTLD_NOW | RTLD_NOLOAD) != nullptr)
        ::_exit(3);
    // GnuTLS, which libcurl loads, tells its own failed set-up on the standard error.
    if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0)
        ::dup2(quiet, STDERR_FILENO);
    auto answer_of = [](const std::optional<Result<SharedLibrary>>& opened) -> std::string {
        if (!opened || (!*opened && opened->error().is(ErrorKind::out_of_memory) &&
                        opened->error() == k_out_of_memory_text))
            return "memory";
        return *opened ? "opened" : opened->error();
    };
    std::string asked = name;
    std::optional<Result<SharedLibrary>> opened;
    (void)::dlerror();
    last_loader_text[0] = '\0';
    testing::fail_calling_thread_allocation(nth);
    try {
        opened.emplace(SharedLibrary::open(std::move(asked)));
    } catch (const std::bad_alloc&) {
    }
    testing::fail_calling_thread_allocation(0);
    std::string line = testing::calling_thread_allocation_failed() ? "1\t" : "0\t";
    line += answer_of(opened) + "\t" + last_loader_text + "\t";
    // An open that succeeded must have loaded a library whose functions work; one that
    // failed must leave the loader able to open the library now.
    if (!opened || !*opened)
        opened.emplace(SharedLibrary::open(name));
    void (*function)() = nullptr;
    const Result<> resolved = *opened ? (**opened).resolve(symbol, function) : Result<>{};
    line += !*opened ? answer_of(opened) : resolved ? std::string("opened") : std::string(resolved.error());
    line += "\n";
    (void)!::write(out, line.data(), line.size());
    ::_exit(0);
}

FailedOpen first_open_failing_at(const char* name, const char* symbol, std::uint64_t nth) {
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        open_failing_at(name, symbol, nth, channel[1]);
    }
    ::close(channel[1]);
    std::string said;
    char chunk[4096];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    FailedOpen open;
    open.failed = said.starts_with("1\t");
    std::size_t at = said.find('\t');
    std::string* parts[] = {&open.answer, &open.loader, &open.afterward};
    for (std::string* part : parts) {
        if (at == std::string::npos)
            break;
        const std::size_t end = said.find_first_of("\t\n", at + 1);
        *part = said.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        open.answer = WIFEXITED(status) && WEXITSTATUS(status) == 3
                          ? "the test program had loaded the library already"
                          : "the child ended with status " + std::to_string(status);
    return open;
}

// The libraries the program opens when it first needs them, each with a function of its own.
struct OpenedLibrary {
    const char* name;
    const char* symbol;
};

TEST(SharedLibraryMemory, EveryFailedAllocationOfAFirstOpenAnswersTheMemorySentence) {
    for (const auto& [name, symbol] : {OpenedLibrary{"libzip.so.4", "zip_open_from_source"},
                                       OpenedLibrary{"libcurl.so.4", "curl_easy_init"},
                                       OpenedLibrary{"libcrypto.so.3", "EVP_MD_fetch"}}) {
        SCOPED_TRACE(name);
        std::set<std::string> texts;
        for (std::uint64_t nth = 1;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            const FailedOpen open = first_open_failing_at(name, symbol, nth);
            if (!open.failed) {
                EXPECT_EQ(open.answer, "opened");
                break;
            }
            ASSERT_LT(nth, 100'000u) << "the open never succeeded: " << open.answer;
            if (open.answer != "opened") {
                if (!open.loader.empty())
                    texts.insert(open.loader);
                EXPECT_EQ(open.answer, "memory") << "for the loader's text: " << open.loader;
            }
            EXPECT_EQ(open.afterward, "opened") << "after the loader's text: " << open.loader;
        }
        // The loader's own failures were met, not only the allocations of the answer.
        EXPECT_FALSE(texts.empty());
    }
}

}  // namespace
}  // namespace tovik::support
