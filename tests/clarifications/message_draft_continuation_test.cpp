// An answer to a seller-message draft's question joins the draft's approved facts, and the
// draft is prepared again and linked to the question once.

#include "question_store.h"

#include "grounding/drafting_services.h"
#include "grounding/message_draft_checks.h"
#include "questions/missing_information_detection.h"
#include "questions/missing_information_request.h"

namespace tovik::clarifications {
namespace {

using nlohmann::json;

// Answers are turned into a new draft version with rule-based checks and a mock provider. The
// drafting services are installed outside the fixture's own objects, so set-up and tear-down must
// stay paired.
class MessageDraftContinuation : public testing::QuestionStore {
protected:
    void SetUp() override {
        auto services = std::make_shared<ai::execution::AiExecutionServices>();
        services->detector_input_schema = questions::missing_information_detector_input_schema();
        services->deterministic_detector = [](const json& input, std::span<const records::AiContextItem> context) {
            return questions::detect_missing_information_deterministically(input, context);
        };
        services->grounding_checks.message_draft = grounding::run_deterministic_draft_checks;
        grounding::install_drafting_services(services);
        add_worker({.id = "w1", .status = "needs_attention", .schedule_type = "manual"});
        add_recipe("w1", "learning");
        // The draft asks about pickup but has no approved user facts. Any entry found in
        // approved_user_facts later must have come from the answer.
        const json approved = {{"intent", "follow_up"},
                               {"subject", "Cargo bike"},
                               {"relevant_facts", json::array({{{"sourceId", "f1"}, {"factType", "listing_title"},
                                                                {"value", "Cargo bike"}, {"userApproved", true}}})},
                               {"approved_user_facts", json::array()},
                               {"user_approved_questions", json::array({"When could I pick it up?"})}};
        sql("INSERT INTO message_drafts (id, worker_id, destination_type, destination_label, intent, status, "
            "grounding_status, source_summary, approved_input_json, created_at, updated_at) VALUES ('d1', 'w1', "
            "'Marketplace', 'Marketplace', 'follow_up', 'needs_information', 'missing_information', '', ?1, 1, 1)",
            approved.dump());
        // missing_fact_id matters to the result: it becomes the factType of the fact built from
        // the answer.
        add_question({.id = "q1",
                      .context = R"({"resumeKind":"message_draft","draftId":"d1","providerKind":"mock"})",
                      .missing_fact_id = "pickup_availability"});
    }
    // Removes the services again so that they do not carry over into later tests in the same
    // process.
    void TearDown() override { grounding::install_drafting_services(nullptr); }
};

TEST_F(MessageDraftContinuation, TheAnswerBecomesAnApprovedFactOfANewVersion) {
    auto answered = answer("q1", R"("Weekday evenings")");
    ASSERT_TRUE(answered.ok) << answered.error;
    EXPECT_EQ(answered.value["resultingEntityType"], "message_draft");
    EXPECT_EQ(answered.value["resultingEntityId"], "d1");
    EXPECT_EQ(text("SELECT status FROM message_drafts"), "ready_for_review");
    // The set-up inserts no version, so this one was made by the answer, and it was made once.
    EXPECT_EQ(number("SELECT COUNT(*) FROM message_draft_versions WHERE draft_id='d1'"), 1);
    // The question must name the very request that prepared the draft, which is how the two are
    // linked.
    EXPECT_EQ(text("SELECT downstream_request_id FROM worker_information_requests"),
              text("SELECT ai_request_id FROM message_drafts"));
    json approved = json::parse(text("SELECT approved_input_json FROM message_drafts"));
    // The source id is 'clarification:' plus the question's id, so the fact can be traced back to
    // q1. The value is the plain text, without the JSON quotes it was sent with.
    EXPECT_EQ(approved["approved_user_facts"],
              json::array({{{"sourceId", "clarification:q1"}, {"factType", "pickup_availability"},
                            {"value", "Weekday evenings"}, {"userApproved", true}}}));
    // Adding the fact rewrites the approved input, and the rest of it has to survive that.
    EXPECT_EQ(approved["intent"], "follow_up");
}

TEST_F(MessageDraftContinuation, AQuestionOfAnotherWorkersDraftIsRefused) {
    // The question stays with w1 while the draft moves to w2, so the two no longer agree on the
    // worker.
    add_worker({.id = "w2", .status = "active", .schedule_type = "manual"});
    sql("UPDATE message_drafts SET worker_id='w2'");
    EXPECT_EQ(answer("q1", R"("Weekday evenings")").error, "The clarification does not belong to this draft");
    // Ownership is put right first, so the refusal that follows can come only from the broken
    // JSON, a lone opening brace.
    sql("UPDATE message_drafts SET worker_id='w1', approved_input_json='{'");
    // Retry sends just the id and no answer text, yet it gets as far as reading the draft.
    EXPECT_EQ(call("retry_information_request", R"({"id":"q1"})").error, "The draft's approved context is unreadable");
    EXPECT_EQ(number("SELECT COUNT(*) FROM message_draft_versions"), 0);
}

}  // namespace
}  // namespace tovik::clarifications
