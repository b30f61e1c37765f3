#pragma once
// What still has to be set up before a worker's plan version can run, and how its recent
// live runs and isolated tests of that version went: the task page's readiness. Every
// record's fields are declared in the byte order of their keys, the order the page has
// always received them in.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// A plan step to open first because a setup issue names it.
struct ReadinessSetupStep {
    std::string id;
    std::string title;
};

// One action a live run performs, as its latest isolated tests showed it.
struct IsolatedTestCheck {
    std::string action_id;
    std::string label;
    std::optional<std::string> other_settings_run_id;  // a test of the action on other settings
    std::string outcome;                               // "passed", "failed", "previewed" or "unchecked"
    std::optional<std::string> run_id;                 // the test that decided the outcome
};

struct IsolatedTestSummary {
    int64_t eligible_actions = 0;
    int64_t failed = 0;
    int64_t passed = 0;
    int64_t previewed = 0;
    int64_t reviewed_runs = 0;
    int64_t window_limit = 0;
};

struct IsolatedTestEvidence {
    std::vector<IsolatedTestCheck> checks;  // in the order of the worker's steps
    IsolatedTestSummary summary;
};

struct TaskReadiness {
    int64_t cancelled = 0;
    int64_t completed = 0;
    int64_t completed_tests = 0;
    int64_t completed_with_target_repair = 0;
    bool creates_browser_profile = false;
    std::optional<std::string> document_setup_issue;
    std::string execution_kind;  // "local" or "browser"
    int64_t expected_live_actions = 0;
    int64_t failed = 0;
    int64_t in_progress = 0;
    IsolatedTestEvidence isolated_tests;
    std::vector<std::string> issues;  // sorted, each once
    int64_t live_runs = 0;
    int64_t partial = 0;
    int64_t plan_version = 0;
    std::vector<ReadinessSetupStep> setup_steps;
    int64_t window_limit = 0;
};

const RecordSpec& record_spec(std::type_identity<ReadinessSetupStep>);
const RecordSpec& record_spec(std::type_identity<IsolatedTestCheck>);
const RecordSpec& record_spec(std::type_identity<IsolatedTestSummary>);
const RecordSpec& record_spec(std::type_identity<IsolatedTestEvidence>);
const RecordSpec& record_spec(std::type_identity<TaskReadiness>);

}  // namespace tovik::records
