/*
 * Finds the newest replay record left by another request with the same skill, prompt, input and
 * context, and reports how the two requests compare. The search works on text: the current input
 * and the normalised context are serialised and must equal the stored columns. The record is then
 * decoded and compared as JSON values, while its validation is fetched from ai_requests.
 */
#include "ai/inspector_replay_match.h"

#include <nlohmann/json.hpp>

#include "ai/inspector_values.h"
#include "json/value_equality.h"
#include "json/writer.h"
#include "store/sqlite/query.h"
#include "support/crypto.h"

namespace tovik::ai {

namespace {

// Gives null both for a missing key and for a value that isn't an object, so callers needn't check
// the overview's shape first.
nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nlohmann::json() : *found;
}

// A missing or non-integer version counts as 0 and is searched for as 0, rather than failing the
// comparison.
std::int64_t integer_member(const nlohmann::json& object, const char* key) {
    const nlohmann::json value = member_or_null(object, key);
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

// The snapshot's assembled context with every provenance timestamp set to null, as the
// recorder wrote the replay record's context.
nlohmann::json normalised_context(const nlohmann::json* debug) {
    // With no snapshot, or one without an assembled context, the search uses an empty array and so
    // finds only records stored with an empty context.
    if (!debug)
        return nlohmann::json::array();
    const nlohmann::json::json_pointer pointer("/context/assembled");
    // Tested first because at() throws when the path doesn't resolve.
    if (!debug->contains(pointer))
        return nlohmann::json::array();
    // Works on a copy: the caller still shows its snapshot with the real timestamps.
    nlohmann::json context = debug->at(pointer);
    if (context.is_array())
        for (auto& item : context)
            if (item.is_object() && item.contains("provenance") && item["provenance"].is_object())
                item["provenance"]["timestamp"] = nullptr;
    return context;
}

// Holds the columns as raw text; they are decoded only once a record has been found.
struct ReplayRecord {
    std::string source_request_id;
    std::string output;
    std::string input;
    std::string context;
};

}  // namespace

Result<nlohmann::json> compare_with_earlier_replay(store::Database& connection, std::string_view request_id,
                                                   const nlohmann::json& overview, const nlohmann::json* debug) {
    const nlohmann::json input = member_or_null(overview, "input");
    const nlohmann::json output = member_or_null(overview, "output");
    const nlohmann::json validation = member_or_null(overview, "validation");
    const nlohmann::json context = normalised_context(debug);
    // Input and context are matched as SQL text, so to_text must write the same key order and
    // spacing as the stored record has. The test on source_request_id keeps a request from
    // matching its own record.
    auto record = TRY(store::query_row(
        connection,
        "SELECT source_request_id,sanitized_output_json,input_snapshot_json,context_snapshot_json FROM "
        "ai_replay_records WHERE skill_id=?1 AND skill_version=?2 AND prompt_id=?3 AND prompt_version=?4 AND "
        "source_request_id<>?5 AND input_snapshot_json=?6 AND context_snapshot_json=?7 ORDER BY created_at DESC LIMIT 1",
        [](const store::Row& row) -> Result<ReplayRecord> {
            return ReplayRecord{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3))};
        },
        text_member(overview, "skillId").value_or(""), integer_member(overview, "skillVersion"),
        text_member(overview, "promptId").value_or(""), integer_member(overview, "promptVersion"),
        request_id, tovik::json::to_text(input), tovik::json::to_text(context)));
    if (!record)
        return nlohmann::json{
            {"available", false},
            {"reason", "No earlier replay matches this exact skill, prompt, input, and approved context."}};
    const nlohmann::json earlier_output = decoded_or(record->output, nlohmann::json::object());
    const nlohmann::json earlier_input = decoded_or(record->input, nlohmann::json::object());
    const nlohmann::json earlier_context = decoded_or(record->context, nlohmann::json::array());
    // The replay record holds no validation, so it is read from the source request's row. Unlike
    // the search above, a failed query or a missing row is no error here: earlier_validation stays
    // an empty object and is compared as such.
    auto earlier_validation_text = store::query_row(
        connection, "SELECT validation_json FROM ai_requests WHERE id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, record->source_request_id);
    nlohmann::json earlier_validation = nlohmann::json::object();
    if (earlier_validation_text && *earlier_validation_text)
        earlier_validation = decoded_or(**earlier_validation_text, nlohmann::json::object());
    // "Original" is the found record and "replay" the inspected request. The search already
    // required equal input and context text, so the flags that add something new concern output
    // and validation. hashMatch compares digests of both outputs as to_text writes them, which
    // keeps the spacing of the stored text out of it.
    return nlohmann::json{
        {"available", true},
        {"originalRequestId", record->source_request_id},
        {"replayRequestId", std::string(request_id)},
        {"hashMatch", support::sha1_hex(tovik::json::to_text(earlier_output)) == support::sha1_hex(tovik::json::to_text(output))},
        {"contextMatch", tovik::json::values_equal(earlier_context, context)},
        {"inputMatch", tovik::json::values_equal(earlier_input, input)},
        {"structuredOutputMatch", tovik::json::values_equal(earlier_output, output)},
        {"validationMatch", tovik::json::values_equal(earlier_validation, validation)},
        {"original",
         {{"input", earlier_input},
          {"context", earlier_context},
          {"output", earlier_output},
          {"validation", earlier_validation}}},
        {"replay", {{"input", input}, {"context", context}, {"output", output}, {"validation", validation}}},
    };
}

}  // namespace tovik::ai
