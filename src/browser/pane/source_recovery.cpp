/*
 * Decides from stored rows whether a worker's failed live run stopped at a page read that can be
 * repeated, and puts such a read back to work. find_source_recovery picks the failed read with one
 * strict query, derives its page address from the step's settings, then walks the earlier steps
 * backwards through waits to the step that opened that page. retry_failed_source_read repeats that
 * search inside its own write transaction and compares the answer with what its caller saw before
 * it changes a row. Unreadable settings lead to no recovery, or leave can_reopen false.
 */
#include "browser/pane/source_recovery.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser/live_run_services.h"
#include "browser/pane/collection_settings.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "run_records/step_run_transitions.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

constexpr std::int64_t k_longest_wait = 120000;

// Filled by column order from the query in find_source_recovery. The settings are the repaired
// ones when the step has them, else its snapshot, else "{}"; a missing step type arrives as an
// empty string.
struct FailedRead {
    std::string profile_id;
    std::string step_run_id;
    std::int64_t attempt = 0;
    std::int64_t position = 0;
    std::string settings;
    std::string step_type;
};

// The optional members are nullable columns. An absent type or settings ends the backward walk,
// while an absent approval state or contract does not.
struct EarlierStep {
    std::string id;
    std::optional<std::string> step_type;
    std::optional<std::string> settings;
    std::string status;
    std::optional<std::string> approval_state;
    std::optional<std::string> contract;
    std::optional<std::string> repair_settings;
};

// Unreadable text becomes JSON null, which expected_page turns down because it is not an object.
nlohmann::json parse_or_null(std::string_view text) {
    auto value = tovik::json::parse_or_discarded(text);
    return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

// A web page address without credentials, serialised; none otherwise.
std::optional<std::string> web_page_address(std::string_view text) {
    auto url = support::Url::parse(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->hostname().empty() ||
        url->has_credentials())
        return std::nullopt;
    return url->href();
}

// Checks neither scheme nor credentials: the result is only compared with an address that
// web_page_address already accepted. A value that is not a string gives none, which never equals
// such an address.
std::optional<std::string> serialised(const nlohmann::json& value) {
    if (!value.is_string())
        return std::nullopt;
    auto url = support::Url::parse(value.get_ref<const std::string&>());
    return url ? std::optional<std::string>(url->href()) : std::nullopt;
}

// The expected page of a read, when its settings name one fixed web page consistently.
std::optional<std::string> expected_page(const nlohmann::json& settings) {
    if (!settings.is_object())
        return std::nullopt;
    if (auto brief = settings.find(article_brief.key); brief != settings.end() && !brief->is_null())
        return std::nullopt;
    std::optional<std::string> first;
    for (std::string_view key : k_read_page_address_keys) {
        auto found = settings.find(key);
        if (found == settings.end())
            continue;
        // The first key present sets the address, and each later key present must serialise to the
        // same one. A key holding null counts as present, so it rules the read out in either
        // place.
        if (!first) {
            if (!found->is_string())
                return std::nullopt;
            const std::string& text = found->get_ref<const std::string&>();
            // Text with "{{" in it does not name one fixed page, so it is refused before it is
            // parsed.
            if (text.find("{{") != std::string::npos)
                return std::nullopt;
            first = web_page_address(text);
            if (!first)
                return std::nullopt;
        } else if (serialised(*found) != first) {
            return std::nullopt;
        }
    }
    return first;
}

// Unreadable text counts as having a loop context, so the caller stops there instead of reopening
// a step it cannot judge. For example, {"loopContext":null} gives false and a lone "[" gives true.
bool contract_has_loop_context(std::string_view text) {
    auto contract = tovik::json::parse_or_discarded(text);
    if (contract.is_discarded())
        return true;
    auto loop = contract.is_object() ? contract.find("loopContext") : contract.end();
    return contract.is_object() && loop != contract.end() && !loop->is_null();
}

// A wait of a whole number of milliseconds from 0 to 120000, written without fraction or
// exponent.
bool is_plain_wait(const nlohmann::json& settings) {
    if (!settings.is_object())
        return false;
    auto milliseconds = settings.find("milliseconds");
    // 1000 passes, but 1000.0 and 1e3 are parsed as floating point and refused.
    if (milliseconds == settings.end() || !milliseconds->is_number_integer())
        return false;
    // An unsigned value too large for the signed type turns negative here, so the lower bound
    // refuses it: 18446744073709551615 becomes -1.
    std::int64_t value = milliseconds->get<std::int64_t>();
    return value >= 0 && value <= k_longest_wait;
}

bool reads_items_from_page(std::string_view step_type) {
    auto services = live_run_services();
    return services->reads_items_from_page && services->reads_items_from_page(step_type);
}

// Without the service the answer is true, as if a call were open, so no recovery is offered.
// reads_items_from_page falls back to false, to the same effect.
Result<bool> has_open_task_call(store::Database& connection, std::string_view run_id) {
    auto services = live_run_services();
    if (!services->has_open_task_call)
        return true;
    return services->has_open_task_call(connection, run_id);
}

}  // namespace

Result<std::optional<ReopenRunPageRequest>> find_source_recovery(store::Database& connection,
                                                                 std::string_view worker_id, std::string_view run_id) {
    std::optional<ReopenRunPageRequest> none;
    // A row comes back only when the browser state still points at this run, the run is the
    // worker's newest live one (equal start times are settled by rowid), exactly one of its steps
    // failed and no repeat item is active. The CASE accepts an absent contract, or a valid one
    // whose loopContext is missing or null; invalid contract text is refused, as in
    // contract_has_loop_context.
    auto read = TRY(store::query_row(
        connection,
        "SELECT b.profile_id,s.id,s.attempt_count,s.position,COALESCE(s.repair_config_json,s.config_json_snapshot,'{}'),"
        "COALESCE(s.step_type_snapshot,'') "
        "FROM browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id AND b.worker_id=r.worker_id "
        "JOIN worker_step_runs s ON s.worker_run_id=r.id "
        "WHERE r.worker_id=?1 AND r.id=?2 AND r.status='failed' AND r.execution_mode='live' "
        "AND s.status='failed' "
        "AND CASE WHEN json_valid(s.contract_json_snapshot) THEN json_extract(s.contract_json_snapshot,'$.loopContext') "
        "IS NULL ELSE s.contract_json_snapshot IS NULL END "
        "AND NOT EXISTS(SELECT 1 FROM worker_runs newer WHERE newer.worker_id=r.worker_id AND "
        "newer.execution_mode='live' AND (newer.started_at,newer.rowid)>(r.started_at,r.rowid)) "
        "AND (SELECT COUNT(*) FROM worker_step_runs WHERE worker_run_id=r.id AND status='failed')=1 "
        "AND NOT EXISTS(SELECT 1 FROM repeat_item_runs WHERE worker_run_id=r.id AND status='active')",
        [](const store::Row& row) -> Result<FailedRead> {
            return FailedRead{TRY(row.text(0)), TRY(row.text(1)),    TRY(row.integer(2)),
                              TRY(row.integer(3)), TRY(row.text(4)), TRY(row.text(5))};
        },
        worker_id, run_id));
    if (!read || !reads_items_from_page(read->step_type))
        return none;
    auto url = expected_page(parse_or_null(read->settings));
    if (!url)
        return none;
    if (TRY(has_open_task_call(connection, run_id)))
        return none;

    // From here on a request is returned even if the walk below finds no matching page opening;
    // can_reopen then stays false and the retry refuses it.
    ReopenRunPageRequest request{read->profile_id, std::string(run_id), read->step_run_id, *url, read->attempt, {}, false};
    auto statement = TRY(connection.prepare(
        "SELECT id,step_type_snapshot,config_json_snapshot,status,approval_state,contract_json_snapshot,"
        "repair_config_json FROM worker_step_runs WHERE worker_run_id=?1 AND position<?2 "
        "ORDER BY position DESC,rowid DESC"));
    TRY(statement.bind_all(run_id, read->position));
    // Goes from the step nearest the read towards the start of the run. With steps open, wait A,
    // wait B, read, it collects B, A, open and sets can_reopen at the open step. Waits collected
    // before a break stay in the list, so the list means nothing without the flag.
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        EarlierStep step{TRY(row.text(0)),          TRY(row.optional_text(1)), TRY(row.optional_text(2)),
                         TRY(row.text(3)),          TRY(row.optional_text(4)), TRY(row.optional_text(5)),
                         TRY(row.optional_text(6))};
        bool approved = !step.approval_state || *step.approval_state == "not_required";
        // Repaired settings end the walk because the checks below look only at the snapshot, which
        // is not what takes precedence for a repaired step.
        if (step.status != "completed" || !approved || step.repair_settings)
            break;
        if (step.contract && contract_has_loop_context(*step.contract))
            break;
        if (!step.settings || !step.step_type)
            break;
        auto settings = tovik::json::parse_or_discarded(*step.settings);
        if (settings.is_discarded())
            break;
        if (*step.step_type == records::step_types::wait && is_plain_wait(settings)) {
            request.previous_source_step_ids.push_back(step.id);
            continue;
        }
        // Both addresses are compared in serialised form, so a difference in spelling that
        // serialising removes does not count.
        if (*step.step_type == records::step_types::open_page && settings.is_object() && settings.contains("url") &&
            serialised(settings["url"]) == request.url) {
            request.previous_source_step_ids.push_back(step.id);
            request.can_reopen = true;
        }
        // Any step that is not a plain wait ends the walk, including an opening of another page:
        // what came before it did not lead directly to the read.
        break;
    }
    // Collected from last to first; callers are promised step order.
    std::ranges::reverse(request.previous_source_step_ids);
    return std::optional<ReopenRunPageRequest>(std::move(request));
}

// The earlier step ids are left out, since the retry works them out again from the store.
nlohmann::json serialize_reopen_run_page_request(const ReopenRunPageRequest& request) {
    return {{"profileId", request.profile_id}, {"runId", request.run_id},   {"stepRunId", request.step_run_id},
            {"attempt", request.attempt},      {"url", request.url},        {"canReopen", request.can_reopen}};
}

Result<> retry_failed_source_read(store::Database& connection, std::string_view worker_id,
                                  std::string_view profile_id, std::string_view run_id,
                                  std::string_view step_run_id, std::int64_t attempt, const FailedRunRetry& retry_run) {
    // Immediate takes the write lock at once, so no other connection can change the rows between
    // the check below and the updates that rely on it.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto request = TRY(find_source_recovery(connection, worker_id, run_id));
    // The caller's ids and attempt describe what it was shown earlier. If the read has failed
    // again since, its attempt differs and the retry is refused.
    if (!request || !request->can_reopen || request->profile_id != profile_id || request->step_run_id != step_run_id ||
        request->attempt != attempt)
        return fail("This failed read has changed. Reopen its run and review the source before retrying.");
    // Runs on the same connection, inside this transaction, and before any earlier step is
    // reopened; its refusal returns without a commit.
    TRY(retry_run(connection, profile_id, run_id));

    nlohmann::json previous = nlohmann::json::array();
    for (const std::string& id : request->previous_source_step_ids) {
        // Read before the step is reopened, so the event records the attempt, output and
        // completion time of the finished run of that step.
        auto read = TRY(connection.prepare(
            "SELECT attempt_count,output_json,completed_at FROM worker_step_runs WHERE id=?1 AND worker_run_id=?2"));
        TRY(read.bind_all(id, run_id));
        if (!TRY(read.step()))
            return fail("Query returned no rows");
        auto output = TRY(read.row().optional_text(1));
        auto completed = TRY(read.row().optional_integer(2));
        // The output is kept as a string of JSON text, not as a nested value; absent columns
        // become null.
        previous.push_back({{"stepRunId", id},
                            {"attempt", TRY(read.row().integer(0))},
                            {"outputJson", output ? nlohmann::json(*output) : nlohmann::json(nullptr)},
                            {"completedAt", completed ? nlohmann::json(*completed) : nlohmann::json(nullptr)}});
        // False means the step could not be reopened, and the whole retry is given up, including
        // steps already reopened in this loop.
        if (!TRY(run_records::reopen_completed_step_run(connection, id, run_id)))
            return fail("The source navigation changed before the retry.");
    }
    nlohmann::json metadata = {{"stepRunId", step_run_id}, {"failedAttempt", attempt}, {"previousSourceSteps", previous}};
    auto event = TRY(connection.prepare(
        "INSERT INTO activity_events(id,worker_id,worker_run_id,event_type,message,metadata_json,created_at) "
        "VALUES(?1,?2,?3,'source_reopened_for_retry','Requested the saved source again before retrying its "
        "collection.',?4,?5)"));
    TRY(event.bind_all(store::new_id("evt"), worker_id, run_id, json::to_text(metadata), store::now_ms()));
    TRY(event.run());
    // Nothing lasts until this commit, so a commit that fails is the retry's own failure.
    return transaction.commit();
}

}  // namespace tovik::browser
