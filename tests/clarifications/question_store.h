/*
 * Seeds questions by plain SQL and then reads and answers them through the registered commands, so
 * a test can start from any stored state. A QuestionRow goes into the table through add_question,
 * record finds it again in the list command's output, revision takes the review token from that
 * record, and answer sends the token back. A question therefore has to be stored before its
 * revision is asked for.
 */
#pragma once
// The questions tests' store: the workers' fixture with every question command beside the
// workers' own, questions written straight into their table, and a question asked through
// the dispatcher.

#include <string>

#include "clarifications/commands.h"
#include "questions/commands.h"
#include "workers/worker_test_support.h"

namespace tovik::clarifications::testing {

// The defaults describe an open question that blocks w1 and cannot be skipped. Tests use
// designated initialisers, which must follow declaration order, so moving a member breaks them.
struct QuestionRow {
    std::string id;
    std::string worker_id = "w1";
    std::optional<std::string> run_id;
    std::string question = "What is your budget?";
    std::string answer_type = "short_text";
    std::string scopes = R"(["use_this_time"])";
    std::string choices = "[]";
    std::string context = "{}";
    std::optional<std::string> safe_alternative;
    bool can_continue = false;
    bool blocks_worker = true;
    std::string status = "open";
    int64_t created_at = 100;
    std::optional<std::string> missing_fact_id;
};

class QuestionStore : public workers::testing::WorkerStore {
protected:
    QuestionStore() {
        questions::register_commands(table);
        clarifications::register_commands(table);
    }

    void add_recipe(const std::string& worker_id, const std::string& state = "ready") {
        sql("INSERT INTO worker_recipes (worker_id, recipe_version, recipe_json, availability_state, created_at, "
            "updated_at, configuration_state) VALUES (?1, 1, '{}', 'available', 1, 1, ?2)",
            worker_id, state);
    }

    // The placeholders ?1 to ?14 follow the order of the arguments, so a new column must be added
    // at the same place in both lists. No command checks the row.
    void add_question(const QuestionRow& row) {
        sql("INSERT INTO worker_information_requests (id, worker_id, worker_run_id, question, expected_answer_type, "
            "allowed_answer_scopes_json, suggested_choices_json, context_json, safe_alternative_json, "
            "can_continue_without_answer, blocks_worker, status, created_at, missing_fact_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
            row.id, row.worker_id, row.run_id, row.question, row.answer_type, row.scopes, row.choices, row.context,
            row.safe_alternative, row.can_continue, row.blocks_worker, row.status, row.created_at, row.missing_fact_id);
    }

    // The question's record as the commands answer it.
    nlohmann::json record(const std::string& id) {
        // openOnly is false so that closed questions are found as well.
        auto listed = call("list_information_requests", R"({"openOnly":false})");
        EXPECT_TRUE(listed.ok) << listed.error;
        for (const auto& request : listed.value)
            if (request["id"] == id)
                return request;
        // No match gives a JSON null, which a test can compare against.
        return nullptr;
    }

    // For an unknown id the record is null and get throws, so the test stops here with a type
    // error and not at an expectation.
    std::string revision(const std::string& id) { return record(id)["reviewRevision"].get<std::string>(); }

    // answer_json is JSON text, so a string answer needs its own quotes, as in R"("Lisbon")".
    workers::testing::Answer answer(const std::string& id, const std::string& answer_json, bool remember = false,
                                    std::optional<std::string> review_revision = std::nullopt) {
        nlohmann::json input = {{"id", id},
                                {"answerJson", answer_json},
                                {"remember", remember},
                                {"reviewRevision", review_revision ? *review_revision : revision(id)}};
        // This command takes its fields inside "input", unlike skip and cancel, which take them at
        // the top level.
        return call("answer_information_request", nlohmann::json{{"input", input}}.dump());
    }

    std::string status_of(const std::string& id) {
        return text("SELECT status FROM worker_information_requests WHERE id=?1", id);
    }
};

}  // namespace tovik::clarifications::testing
