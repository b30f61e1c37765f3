/*
 * Checks what carries a page's command to its answer: a payload that is either JSON or raw bytes,
 * and a responder that passes at most one answer to the sink it was built with. SinkLog plays the
 * page by listing what its sink receives, so the list shows what got through while the results of
 * resolve() and the reject calls show which attempt did it. An answer that the sink could not take
 * for want of memory stays owed until answer_owed_calls() delivers it.
 */
#include "platform/shell/invoke_call.h"

#include <atomic>
#include <new>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/out_of_memory.h"

namespace tovik::platform::shell {
namespace {

// Collects what the responder hands to the page.
struct SinkLog {
    // Guards `answers` while sinks run on several threads. The tests read the list without it,
    // after joining any threads they started.
    std::mutex mutex;
    std::vector<std::pair<AnswerKind, nlohmann::json>> answers;

    // The sink keeps a pointer to this log, so the log must outlive the responder. The tests
    // declare it first, as locals are destroyed in reverse order.
    AnswerSink sink() {
        return [this](AnswerKind kind, AnswerBody&& body) {
            std::lock_guard lock(mutex);
            answers.emplace_back(kind, body.to_value());
        };
    }
};

TEST(InvokeBodyTest, KeepsJsonAndRawPayloadsApart) {
    // A body built from nothing is JSON null, not a third state beside JSON and raw.
    InvokeBody absent;
    ASSERT_TRUE(absent.is_json());
    EXPECT_TRUE(absent.json().is_null());

    auto object = InvokeBody::from_json({{"id", "w1"}});
    ASSERT_TRUE(object.is_json());
    EXPECT_EQ(object.json().at("id"), "w1");

    // Even bytes that spell a JSON object stay a raw payload.
    auto raw = InvokeBody::from_raw({'{', '}'});
    ASSERT_TRUE(raw.is_raw());
    EXPECT_FALSE(raw.is_json());
    EXPECT_EQ(raw.raw(), (std::vector<std::uint8_t>{'{', '}'}));

    // The factory decides the kind, not the content: no bytes at all is still a raw payload.
    auto empty_raw = InvokeBody::from_raw({});
    EXPECT_TRUE(empty_raw.is_raw());
}

TEST(ResponderTest, DeliversTheFirstAnswerAndRefusesEveryLaterOne) {
    SinkLog log;
    Responder responder("list_tags", log.sink());
    EXPECT_FALSE(responder.answered());
    EXPECT_TRUE(responder.resolve(nlohmann::json::array({1, 2})));
    EXPECT_TRUE(responder.answered());
    EXPECT_FALSE(responder.reject_with_text("late"));
    EXPECT_FALSE(responder.resolve(nullptr));
    ASSERT_EQ(log.answers.size(), 1u);
    EXPECT_EQ(log.answers[0].first, AnswerKind::Success);
    EXPECT_EQ(log.answers[0].second, nlohmann::json::array({1, 2}));
}

TEST(ResponderTest, ErrorTextTravelsAsAJsonString) {
    SinkLog log;
    Responder responder("delete_worker", log.sink());
    EXPECT_TRUE(responder.reject_with_text("This worker already has a live run."));
    ASSERT_EQ(log.answers.size(), 1u);
    EXPECT_EQ(log.answers[0].first, AnswerKind::Error);
    EXPECT_EQ(log.answers[0].second, nlohmann::json("This worker already has a live run."));
}

TEST(ResponderTest, AMovedResponderAnswersFromAnotherThreadAndTheOldOneHoldsNothing) {
    SinkLog log;
    InvokeCall call{.command = "create_local_backup", .responder = Responder("create_local_backup", log.sink())};
    std::thread worker([owned = std::move(call)]() mutable {
        owned.responder.resolve(nlohmann::json{{"id", "b1"}});
    });
    worker.join();
    // The moved-from call may still be used: it reports that it holds nothing, and an answer
    // through it returns false without reaching the sink.
    EXPECT_FALSE(call.responder.holds_call());
    EXPECT_FALSE(call.responder.reject_with_text("from the moved-from call"));
    ASSERT_EQ(log.answers.size(), 1u);
    EXPECT_EQ(log.answers[0].second, (nlohmann::json{{"id", "b1"}}));
}

TEST(ResponderTest, RacingThreadsDeliverExactlyOneAnswer) {
    SinkLog log;
    Responder responder("run_scheduler_tick", log.sink());
    std::atomic<int> delivered = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Just one thread may see true. Which number wins is left open, so only the counts are
            // checked.
            if (responder.resolve(nlohmann::json(i)))
                ++delivered;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(log.answers.size(), 1u);
}

// A memory answer whose hand-over itself finds no memory (a window's, marshalled to the main
// thread) is owed to its call past the responder's end, and handed over once memory returns,
// by the look of whatever waits for calls; it goes out once, whether the responder was
// answered from its work or dropped by its task.
TEST(ResponderTest, AMemoryAnswerThatCouldNotBeHandedOverIsHandedOverOnceMemoryReturns) {
    prepare_memory_answers();
    struct Case {
        const char* name;
        bool saved;
    } const cases[] = {{"nothing saved", false}, {"saved", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinkLog log;
        // While true, the sink throws before it touches the log. This flag and the log live
        // outside the inner block because the owed answer calls the sink after the responder is
        // gone.
        std::atomic<bool> memory_short = true;
        {
            Responder responder("create_local_backup", [&](AnswerKind kind, AnswerBody&& body) {
                if (memory_short.load())
                    throw std::bad_alloc();
                log.sink()(kind, std::move(body));
            });
            if (c.saved)
                responder.reject_saved_without_memory();
            else
                responder.reject_for_want_of_memory();
            // A hand-over that threw does not count as an answer.
            EXPECT_FALSE(responder.answered());
        }
        // Still short: the answer stays owed.
        answer_owed_calls();
        EXPECT_TRUE(log.answers.empty());
        memory_short = false;
        answer_owed_calls();
        // The second look must find nothing left to deliver, so the log holds one answer and not
        // two.
        answer_owed_calls();
        ASSERT_EQ(log.answers.size(), 1u);
        EXPECT_EQ(log.answers[0].first, AnswerKind::Error);
        EXPECT_EQ(log.answers[0].second, c.saved ? k_saved_without_memory_text : k_out_of_memory_text);
    }
}

TEST(ResponderTest, AssigningOverAResponderKeepsOnlyTheNewCall) {
    SinkLog first_log;
    SinkLog second_log;
    Responder responder("first", first_log.sink());
    responder.resolve(nlohmann::json(1));
    // The new call starts unanswered, although the old one had its answer.
    responder = Responder("second", second_log.sink());
    EXPECT_FALSE(responder.answered());
    EXPECT_TRUE(responder.resolve(nlohmann::json(2)));
    // Still the single answer from before: replacing an answered call sends its page nothing more.
    EXPECT_EQ(first_log.answers.size(), 1u);
    ASSERT_EQ(second_log.answers.size(), 1u);
    EXPECT_EQ(second_log.answers[0].second, 2);
}

}  // namespace
}  // namespace tovik::platform::shell
