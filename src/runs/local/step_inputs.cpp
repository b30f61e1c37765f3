#include "runs/local/step_inputs.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/operations/item_lists.h"
#include "json/parse.h"
#include "json/text_reader.h"
#include "records/workers/step_type.h"
#include "runs/locations/execution_modes.h"
#include "store/sqlite/query.h"
#include "steps/step_type_table.h"
#include "store/sqlite/statement.h"
#include "support/text.h"
#include "task_calls/invocations/call_items.h"

namespace tovik::runs {

namespace {

bool holds_item_list(const nlohmann::json& value) {
    return value.is_array() || (value.is_object() && value.contains("items") && value["items"].is_array());
}

// Whether a contract's `accepts` member lists items.
bool accepts_items(const nlohmann::json& accepts) {
    if (!accepts.is_array())
        return false;
    for (const auto& kind : accepts)
        if (kind == "items")
            return true;
    return false;
}

// The condition that the step run `run` (of the worker step `step`, joined by alias) is an
// item step outside any repeated group: one whose type's output hands items on, as the step
// type table says, listed by their ids.
std::string item_step_condition(std::string_view run, std::string_view step) {
    std::vector<records::StepType> types;
    for (const steps::StepTypeRow& row : steps::step_type_rows())
        if (steps::step_type_produces_kind(row.type.id(), "items"))
            types.push_back(row.type);
    std::string condition = "COALESCE(";
    condition.append(run).append(".step_type_snapshot,").append(step).append(".step_type) IN ");
    condition.append(records::sql_id_list(types));
    condition.append("\n  AND NOT EXISTS(SELECT 1 FROM repeat_item_children c WHERE c.step_run_id=").append(run);
    condition.append(".id)");
    return condition;
}

struct PrecedingOutput {
    std::string status;
    std::optional<std::string> output;
};

Result<PrecedingOutput> read_preceding_output_row(const store::Row& row) {
    return PrecedingOutput{TRY(row.text(0)), TRY(row.optional_text(1))};
}

Result<std::optional<nlohmann::json>> nearest_preceding_items(store::Database& connection, std::string_view run_id,
                                                              std::string_view step_run_id) {
    const std::string sql = R"sql(
SELECT sr.status,sr.output_json FROM worker_step_runs sr LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE sr.worker_run_id=?1 AND sr.position<(SELECT position FROM worker_step_runs WHERE id=?2) AND )sql" +
                            item_step_condition("sr", "s") + R"sql(
ORDER BY sr.position DESC LIMIT 1
)sql";
    auto preceding = TRY(store::query_row(connection, sql, read_preceding_output_row, run_id, step_run_id));
    if (!preceding)
        return std::optional<nlohmann::json>{};
    if (preceding->status != "completed")
        return fail("The preceding collection or processing step did not complete. Retry that step before using its "
                    "results.");
    if (!preceding->output)
        return fail("The preceding step has no recorded output. Retry it before continuing.");
    auto parsed = json::parse(*preceding->output);
    if (!parsed)
        return fail("The preceding step has unreadable output. Retry it before continuing.");
    if (!holds_item_list(*parsed))
        return fail("The preceding step did not record an item list. Retry it before continuing.");
    return std::optional<nlohmann::json>(std::move(*parsed));
}

struct ConnectedSource {
    std::string id;
    std::string status;
    std::optional<std::string> output;
    std::int64_t position;
    std::string step_type;
};

Result<ConnectedSource> read_connected_source_row(const store::Row& row) {
    return ConnectedSource{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2)), TRY(row.integer(3)),
                           TRY(row.text(4))};
}

// The connected source's output in this run, as a step connected to its `output_key`
// receives it (a call step's named output is proven against its settled call).
// `position` is the step run's own; nothing when the source has no step run in this run and
// the run is an isolated test, whose range may leave it out.
Result<std::optional<nlohmann::json>> connected_items(store::Database& connection, std::string_view run_id,
                                                      std::int64_t position, const std::string& source_step,
                                                      const std::string& output_key) {
    auto source = TRY(store::query_row(
        connection,
        "SELECT id,status,output_json,position,COALESCE(step_type_snapshot,'') FROM worker_step_runs WHERE "
        "worker_run_id=?1 AND plan_step_id=?2 ORDER BY position DESC LIMIT 1",
        read_connected_source_row, run_id, source_step));
    if (!source) {
        auto mode = TRY(store::query_row(
            connection, "SELECT execution_mode FROM worker_runs WHERE id=?1",
            [](const store::Row& row) { return row.text(0); }, run_id));
        if (mode && is_isolated_test_mode(*mode))
            return std::optional<nlohmann::json>{};
        return fail("The connected source did not produce items in this run. Run the source steps first.");
    }
    if (source->status != "completed" || source->position >= position)
        return fail("The connected source has not completed before this step. Complete or repair the source first.");
    if (!source->output)
        return fail("The connected source has no recorded output. Retry the source step.");
    auto parsed = json::parse(*source->output);
    if (!parsed)
        return fail("The connected source returned unreadable data. Retry the source step.");
    return std::optional<nlohmann::json>(TRY(task_calls::reconcile_completed_source_output(
        connection, run_id, source->id, source->step_type, output_key, std::move(*parsed))));
}

struct ItemConnection {
    std::string source_step;
    std::string output_key;
};

constexpr std::string_view k_missing_step_run = "The step run of this input is missing.";

struct StepRunContract {
    std::optional<std::string> contract;
    std::int64_t position = 0;
};

Result<StepRunContract> read_step_run_contract_row(const store::Row& row) {
    return StepRunContract{TRY(row.optional_text(0)), TRY(row.integer(1))};
}

// A step run's contract and position, and whether an invocation names its run as its
// child (such a run's steps take the input their call froze first).
struct InputStepRun {
    StepRunContract contract;
    bool named_child = false;
};

Result<InputStepRun> read_input_step_run_row(const store::Row& row) {
    return InputStepRun{TRY(read_step_run_contract_row(row)), TRY(row.boolean(2))};
}

// The step run's single item connection, or nothing when it needs none, and the step run's
// position (read with it, for the source that must come before it).
struct StepRunInput {
    std::optional<ItemConnection> connection;
    std::int64_t position = 0;
};

Result<std::optional<ItemConnection>> read_item_connection(const std::optional<std::string>& snapshot);

Result<StepRunInput> load_item_connection(store::Database& connection, std::string_view run_id,
                                          std::string_view step_run_id) {
    auto row = TRY(store::query_row(
        connection, "SELECT contract_json_snapshot,position FROM worker_step_runs WHERE id=?1 AND worker_run_id=?2",
        read_step_run_contract_row, step_run_id, run_id));
    if (!row)
        return fail(std::string(k_missing_step_run));
    return StepRunInput{TRY(read_item_connection(row->contract)), row->position};
}

// The two members of a step run's frozen contract that say where its items come from; a
// contract that is no object has neither, and names no connection.
struct ContractInputs {
    nlohmann::json incoming = nlohmann::json::array();
    std::optional<nlohmann::json> accepts;
};

// Reads those members out of the contract's text, passing over the rest of it (its
// capabilities, its kinds, its workstream) without building it: each item step of a run
// reads its own contract as it starts, and building the whole contract was most of what
// that read cost. The text is checked as a whole as json::parse checks it, and a repeated
// member keeps its last value as there.
Result<ContractInputs> read_contract_inputs(std::string_view snapshot) {
    constexpr std::string_view unreadable =
        "This run has unreadable input connections. Review the task and start a new run.";
    json::TextReader reader(snapshot);
    ContractInputs inputs;
    auto read = [&]() -> json::ReadResult<> {
        if (reader.parse_whitespace() != std::optional<unsigned char>('{'))
            return reader.ignore_value();
        return reader.read_container(json::TextReader::Container::object, [&]() -> json::ReadResult<> {
            bool first = true;
            while (TRY(reader.has_next_key(first))) {
                const std::string key = TRY(reader.read_key_string());
                TRY(reader.parse_object_colon());
                if (key == "incoming")
                    inputs.incoming = TRY(reader.read_any());
                else if (key == "accepts")
                    inputs.accepts = TRY(reader.read_any());
                else
                    TRY(reader.ignore_value());
            }
            return {};
        });
    }();
    if (!read || !reader.end())
        return fail(std::string(unreadable));
    return inputs;
}

// The item connection that a step run's frozen contract names.
Result<std::optional<ItemConnection>> read_item_connection(const std::optional<std::string>& snapshot) {
    if (!snapshot)
        return std::optional<ItemConnection>{};
    const ContractInputs contract = TRY(read_contract_inputs(*snapshot));
    const nlohmann::json& incoming = contract.incoming;
    if (!incoming.is_array())
        return fail("This run has malformed input connections. Review the task and start a new run.");
    std::vector<const nlohmann::json*> item_connections;
    for (const auto& entry : incoming)
        if (entry.is_object() && entry.value("inputKey", nlohmann::json()) == "items")
            item_connections.push_back(&entry);
    if (item_connections.size() > 1)
        return fail("This step needs exactly one item source connection.");
    if (item_connections.empty()) {
        if (contract.accepts && accepts_items(*contract.accepts))
            return fail("This step needs an item source connection. Review the task before running it.");
        return std::optional<ItemConnection>{};
    }
    const nlohmann::json& item_connection = *item_connections.front();
    auto output_key = item_connection.value("outputKey", nlohmann::json());
    if (!output_key.is_string() || output_key.get<std::string>().empty())
        return fail("The connected source must name an item-list output.");
    auto from = item_connection.value("fromStepId", nlohmann::json());
    if (!from.is_string() || support::is_json_blank(from.get<std::string>()))
        return fail("The item connection has no source step. Review the task connections.");
    return std::optional<ItemConnection>(ItemConnection{from.get<std::string>(), output_key.get<std::string>()});
}

}  // namespace

struct StepInputLook::Kept {
    std::string run_id;
    std::string step_run_id;
    std::optional<nlohmann::json> items;
    // Set once `items` was handed over whole, to the second answer: a step asks for them to
    // work on and once more as its completion records where its items came from.
    bool items_taken = false;
    // The step run's item source as its frozen contract names it, which never changes, when
    // the read of its items met it (a called child's step takes its call's input instead).
    std::optional<std::optional<std::string>> source_step;
};

namespace {

// The innermost look of this thread, if any.
thread_local StepInputLook* t_input_look = nullptr;

Result<std::optional<nlohmann::json>> read_preceding_step_items(
    store::Database& connection, std::string_view run_id, std::string_view step_run_id,
    std::optional<std::optional<std::string>>& source_step);

}  // namespace

Result<std::optional<std::string>> load_step_run_input_connections(store::Database& connection,
                                                                   std::string_view run_id,
                                                                   std::string_view step_run_id) {
    if (const StepInputLook* look = t_input_look; look && look->m_kept && look->m_kept->source_step &&
                                                  look->m_kept->run_id == run_id &&
                                                  look->m_kept->step_run_id == step_run_id)
        return *look->m_kept->source_step;
    auto input = TRY(load_item_connection(connection, run_id, step_run_id));
    if (!input.connection)
        return std::optional<std::string>{};
    return std::optional<std::string>(std::move(input.connection->source_step));
}

StepInputLook::StepInputLook() : m_outer(t_input_look) { t_input_look = this; }

StepInputLook::~StepInputLook() { t_input_look = m_outer; }

Result<std::optional<nlohmann::json>> load_preceding_step_items(store::Database& connection, std::string_view run_id,
                                                                std::string_view step_run_id) {
    StepInputLook* look = t_input_look;
    std::optional<std::optional<std::string>> source_step;
    if (look && look->m_kept) {
        StepInputLook::Kept& kept = *look->m_kept;
        if (kept.run_id != run_id || kept.step_run_id != step_run_id || kept.items_taken)
            return read_preceding_step_items(connection, run_id, step_run_id, source_step);
        // The second answer takes the items rather than copying them; any later one reads
        // them again.
        kept.items_taken = true;
        return std::move(kept.items);
    }
    auto items = TRY(read_preceding_step_items(connection, run_id, step_run_id, source_step));
    if (look)
        look->m_kept = std::make_unique<StepInputLook::Kept>(
            StepInputLook::Kept{std::string(run_id), std::string(step_run_id), items, false, std::move(source_step)});
    return items;
}

namespace {

// Sets `source_step` to the step run's item source when its contract was read.
Result<std::optional<nlohmann::json>> read_preceding_step_items(
    store::Database& connection, std::string_view run_id, std::string_view step_run_id,
    std::optional<std::optional<std::string>>& source_step) {
    auto step_run = TRY(store::query_row(
        connection,
        "SELECT contract_json_snapshot,position,EXISTS(SELECT 1 FROM task_call_invocations WHERE child_run_id=?2) "
        "FROM worker_step_runs WHERE id=?1 AND worker_run_id=?2",
        read_input_step_run_row, step_run_id, run_id));
    // A called child's step takes the input its call froze for it, and nothing else.
    if (!step_run || step_run->named_child)
        if (auto call_input = TRY(task_calls::load_task_call_item_input(connection, run_id, step_run_id, "items")))
            return std::optional<nlohmann::json>(std::move(call_input->value));
    if (!step_run)
        return fail(std::string(k_missing_step_run));
    const StepRunInput input{TRY(read_item_connection(step_run->contract.contract)), step_run->contract.position};
    if (!input.connection) {
        source_step.emplace();
        return nearest_preceding_items(connection, run_id, step_run_id);
    }
    source_step.emplace(input.connection->source_step);
    return connected_items(connection, run_id, input.position, input.connection->source_step,
                           input.connection->output_key);
}

}  // namespace

namespace {

// The stored outputs of the step's source in at most `limit` earlier completed live or
// campaign runs of the same task version, newest first.
Result<std::vector<std::string>> prior_source_outputs(store::Database& connection, std::string_view run_id,
                                                      std::string_view step_run_id, std::int64_t limit) {
    auto source_step = TRY(load_step_run_input_connections(connection, run_id, step_run_id));
    std::string sql = R"sql(
SELECT prior_sr.output_json FROM worker_runs current_run
JOIN worker_step_runs current_sr ON current_sr.worker_run_id=current_run.id AND current_sr.id=?2
JOIN worker_runs prior_run ON prior_run.worker_id=current_run.worker_id AND prior_run.started_at<current_run.started_at
  AND prior_run.status='completed' AND prior_run.execution_mode IN ('live','campaign')
  AND prior_run.plan_version_id=current_run.plan_version_id
JOIN worker_step_runs prior_sr ON prior_sr.worker_run_id=prior_run.id AND (?3 IS NOT NULL OR prior_sr.position<current_sr.position)
LEFT JOIN worker_steps prior_step ON prior_step.id=prior_sr.worker_step_id
WHERE current_run.id=?1 AND prior_sr.status='completed' AND prior_sr.output_json IS NOT NULL AND )sql";
    sql.append(item_step_condition("prior_sr", "prior_step"));
    sql.append(R"sql(
  AND ((?3 IS NOT NULL AND prior_sr.plan_step_id=?3) OR (?3 IS NULL AND prior_sr.position=(
    SELECT MAX(other.position) FROM worker_step_runs other LEFT JOIN worker_steps other_step ON other_step.id=other.worker_step_id
    WHERE other.worker_run_id=prior_run.id AND other.position<current_sr.position AND )sql");
    sql.append(item_step_condition("other", "other_step"));
    sql.append(R"sql()))
ORDER BY prior_run.started_at DESC,prior_run.id DESC,prior_sr.position DESC LIMIT ?4)sql");
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(run_id, step_run_id, source_step, limit));
    return store::list_rows(statement, [](const store::Row& row) { return row.text(0); });
}

}  // namespace

Result<nlohmann::json> load_prior_step_outputs_for_test(store::Database& connection, std::string_view run_id,
                                                        std::string_view step_run_id) {
    auto outputs = TRY(prior_source_outputs(connection, run_id, step_run_id, 1));
    if (outputs.empty())
        return fail("No completed run of this task version has input for this test. Run the preceding steps first.");
    TRY(items::read_saved_input_items(outputs.front()));
    return json::parse(outputs.front());
}

Result<> check_isolated_test_input(store::Database& connection, std::string_view run_id) {
    auto statement =
        TRY(connection.prepare("SELECT id,step_type_snapshot FROM worker_step_runs WHERE worker_run_id=?1 ORDER BY position,id"));
    TRY(statement.bind_all(run_id));
    auto step_runs = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<std::pair<std::string, std::string>> {
        return std::pair{TRY(row.text(0)), TRY(row.text(1))};
    }));
    for (const auto& [step_run_id, step_type] : step_runs) {
        if (!steps::is_local_item_operation(step_type) && step_type != records::step_types::condition.id())
            continue;
        if (!TRY(load_preceding_step_items(connection, run_id, step_run_id)))
            TRY(load_prior_step_outputs_for_test(connection, run_id, step_run_id));
    }
    return {};
}

Result<std::vector<items::ItemList>> load_prior_step_item_lists(store::Database& connection, std::string_view run_id,
                                                                std::string_view step_run_id, std::int64_t limit) {
    std::vector<items::ItemList> lists;
    for (const std::string& output : TRY(prior_source_outputs(connection, run_id, step_run_id, limit)))
        lists.push_back(TRY(items::read_saved_input_items(output)));
    return lists;
}

}  // namespace tovik::runs
