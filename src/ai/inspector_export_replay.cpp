/*
 * Exports a recorded request as text, or rebuilds it from its stored snapshots and hands it to a
 * runner passed in by the caller. The replay itself writes nothing; what gets recorded is up to
 * that runner.
 */
#include "ai/inspector_export_replay.h"

#include <nlohmann/json.hpp>

#include "ai/inspector_request_detail.h"
#include "ai/inspector_values.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"

namespace tovik::ai {

Result<std::string> export_ai_inspector_request(store::Database& connection, std::string_view request_id) {
    nlohmann::json detail = TRY(load_ai_inspector_request(connection, request_id));
    // Texts read from the store are valid UTF-8, so replacing never changes a character.
    return detail.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<records::AiSkillResult> replay_ai_inspector_request(store::Database& connection, std::string_view request_id,
                                                          const InspectorReplayServices& services) {
    struct Source {
        std::string skill_id;
        std::string input;
        std::string context;
        std::optional<std::string> responsibility_id, recipe_id;
        std::optional<std::uint32_t> recipe_version;
        std::optional<std::string> task_id, run_id, stage_id, operation_id;
    };
    // The input comes from the request's own row and the context from its replay row. The inner
    // join yields no row when either is missing, so an unknown request id and a request without a
    // replay record end in the same message below.
    auto source = TRY(store::query_row(
        connection,
        "SELECT r.skill_id,r.input_snapshot_json,replay.context_snapshot_json,r.responsibility_id,r.recipe_id,"
        "r.recipe_version,r.task_id,r.run_id,r.stage_id,r.operation_id\n"
        "         FROM ai_requests r JOIN ai_replay_records replay ON replay.source_request_id=r.id WHERE r.id=?1 ORDER "
        "BY replay.created_at DESC LIMIT 1",
        [](const store::Row& row) -> Result<Source> {
            return Source{TRY(row.text(0)),          TRY(row.text(1)),          TRY(row.text(2)),
                          TRY(row.optional_text(3)), TRY(row.optional_text(4)), TRY(row.optional_u32(5)),
                          TRY(row.optional_text(6)), TRY(row.optional_text(7)), TRY(row.optional_text(8)),
                          TRY(row.optional_text(9))};
        },
        request_id));
    if (!source)
        return fail("This request does not have an exact sanitized replay record");

    records::AiSkillRequest request;
    request.skill_id = source->skill_id;
    // An input snapshot that can't be decoded becomes an empty object instead of ending the
    // replay.
    request.input = decoded_or(source->input, nlohmann::json::object());
    auto context = records::read_from_text<std::vector<records::AiContextItem>>(source->context);
    // A context text that can't be read leaves the context empty, and the run goes on with that.
    if (context)
        request.context = std::move(*context);
    request.provider_kind = "replay";
    request.responsibility_id = source->responsibility_id;
    request.recipe_id = source->recipe_id;
    request.recipe_version = source->recipe_version;
    request.task_id = source->task_id;
    request.run_id = source->run_id;
    request.stage_id = source->stage_id;
    // The prefix keeps the replay's operation apart from the source's: "op1" becomes "replay:op1",
    // and replaying that one gives "replay:replay:op1".
    request.operation_id = "replay:" + source->operation_id.value_or(std::string(request_id));

    // Both branches are members of `services`, so the reference binds to the chosen one without
    // copying it.
    const AiSkillRunner& runner = request.skill_id == "missing-information-detector"
                                      ? services.run_missing_information_detector
                                      : services.run_ai_execution;
    // Calling an empty std::function throws, so a runner that was not supplied is answered as an
    // error text.
    if (!runner)
        return fail("Replay needs the AI execution coordinator, which this program has not started.");
    return runner(connection, request);
}

}  // namespace tovik::ai
