// The answer of work that has committed, made while memory runs out once, twice or not at
// all: the second try's answer, the sentence that says it was saved, or the work's own.

#include "support/answer_after_commit.h"

#include <new>
#include <string>

#include <gtest/gtest.h>

namespace tovik::support {
namespace {

TEST(AnswerAfterCommit, RunningOutOfMemoryNeverAnswersThatNothingWasSaved) {
    enum class Failing { throws, answers_the_sentence, answers_the_kind_in_other_words };
    struct Case {
        const char* name;
        int failing_tries;  // how many first tries run out of memory
        Failing failing;    // how they say it
        Result<std::string> answered;
        Result<std::string> expected;
    };
    const Case cases[] = {
        {"no failure", 0, Failing::throws, std::string("saved view"), std::string("saved view")},
        {"the first try fails", 1, Failing::throws, std::string("saved view"), std::string("saved view")},
        {"both tries fail", 2, Failing::throws, std::string("saved view"), fail(k_saved_without_memory_text)},
        {"a failure of the reading", 0, Failing::throws, fail("Worker not found"), fail("Worker not found")},
        // A store read whose SQLite allocation failed answers the memory sentence itself.
        {"the store's first read fails", 1, Failing::answers_the_sentence, std::string("saved view"),
         std::string("saved view")},
        {"the store's reads both fail", 2, Failing::answers_the_sentence, std::string("saved view"),
         fail(k_saved_without_memory_text)},
        // What is decided is the kind: a memory failure told in other words is one all the same.
        {"a read fails in other words", 2, Failing::answers_the_kind_in_other_words, std::string("saved view"),
         fail(k_saved_without_memory_text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int tries = 0;
        const Result<std::string> answer = answer_after_commit([&]() -> Result<std::string> {
            if (tries++ < c.failing_tries) {
                if (c.failing == Failing::throws)
                    throw std::bad_alloc();
                if (c.failing == Failing::answers_the_sentence)
                    return fail_out_of_memory();
                return fail(ErrorKind::out_of_memory, "Could not read the saved view: out of memory");
            }
            return c.answered;
        });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(tries, std::min(c.failing_tries + 1, 2));
    }
}

}  // namespace
}  // namespace tovik::support
