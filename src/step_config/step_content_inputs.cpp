/*
 * Reads and writes what a content step works from, across four tables: the step's current input,
 * its history of modes, the creative artifacts and their versions. Saving text validates it, picks
 * or creates a text artifact, adds a version when the text changed, and leaves the input and
 * history rows to the recording function. The loader then builds the JSON view from those rows,
 * and both request functions answer with it. The recording function and the loader work on the
 * caller's connection, while the request functions open their own.
 */
#include "step_config/step_content_inputs.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/workers/step_type.h"
#include "step_config/media_record_ids.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "step_config/view_values.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::step_config {

namespace {




// Columns are read by position, so indexes 0 to 22 must follow the SELECT in
// load_step_content_input; moving a column there means renumbering here. Columns 9 to 22 come from
// the left-joined current version and are read as optional, since an artifact without one yields
// nulls. `createdAt` is therefore the version's time, not the artifact's.
Result<nlohmann::json> artifact_row(const store::Row& row) {
    // The four JSON text columns are decoded into nested values, with null as the fallback for the
    // dimensions and {} for the other three.
    return nlohmann::json{
        {"id", TRY(row.text(0))},
        {"title", text_or_null(TRY(row.optional_text(1)))},
        {"mediaType", TRY(row.text(2))},
        {"status", TRY(row.text(3))},
        {"currentVersionId", text_or_null(TRY(row.optional_text(4)))},
        {"approvedVersionId", text_or_null(TRY(row.optional_text(5)))},
        {"originalFilename", text_or_null(TRY(row.optional_text(6)))},
        {"mimeType", text_or_null(TRY(row.optional_text(7)))},
        {"provenanceType", TRY(row.text(8))},
        {"version", integer_or_null(TRY(row.optional_integer(9)))},
        {"contentText", text_or_null(TRY(row.optional_text(10)))},
        {"byteSize", integer_or_null(TRY(row.optional_integer(11)))},
        {"contentHash", text_or_null(TRY(row.optional_text(12)))},
        {"versionOriginalFilename", text_or_null(TRY(row.optional_text(13)))},
        {"versionMimeType", text_or_null(TRY(row.optional_text(14)))},
        {"createdAt", integer_or_null(TRY(row.optional_integer(15)))},
        {"previewReference", text_or_null(TRY(row.optional_text(16)))},
        {"dimensions", decoded_or(TRY(row.optional_text(17)), nullptr)},
        {"generationParameters", decoded_or(TRY(row.optional_text(18)), nlohmann::json::object())},
        {"usage", decoded_or(TRY(row.optional_text(19)), nlohmann::json::object())},
        {"provenance", decoded_or(TRY(row.optional_text(20)), nlohmann::json::object())},
        {"providerId", text_or_null(TRY(row.optional_text(21)))},
        {"modelId", text_or_null(TRY(row.optional_text(22)))},
    };
}

// Reads one entry of the artifact's `versions`; the indexes follow the eight-column version query
// in load_step_content_input. Text, size, hash and file fields are optional because their columns
// are nullable, while the number and time are declared NOT NULL.
Result<nlohmann::json> artifact_version_row(const store::Row& row) {
    return nlohmann::json{
        {"id", TRY(row.text(0))},
        {"versionNumber", TRY(row.integer(1))},
        {"contentText", text_or_null(TRY(row.optional_text(2)))},
        {"byteSize", integer_or_null(TRY(row.optional_integer(3)))},
        {"contentHash", text_or_null(TRY(row.optional_text(4)))},
        {"originalFilename", text_or_null(TRY(row.optional_text(5)))},
        {"mimeType", text_or_null(TRY(row.optional_text(6)))},
        {"createdAt", TRY(row.integer(7))},
    };
}

// A null artifact means that the mode was recorded without naming one, or that the artifact was
// deleted later, since the foreign key then sets the column to null.
Result<nlohmann::json> content_input_version_row(const store::Row& row) {
    return nlohmann::json{
        {"versionNumber", TRY(row.integer(0))},
        {"inputMode", TRY(row.text(1))},
        {"artifactId", text_or_null(TRY(row.optional_text(2)))},
        {"createdAt", TRY(row.integer(3))},
    };
}

// Runs a query whose one parameter is ?1 and collects its rows into a JSON array in the query's
// order. The version list and the mode history share it and differ in SQL, reader and id.
template <class Reader, class Arg>
Result<nlohmann::json> list_json(store::Database& connection, std::string_view sql, Reader reader, const Arg& arg) {
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(arg));
    return nlohmann::json(TRY(store::list_rows(statement, reader)));
}

}  // namespace

Result<nlohmann::json> load_step_content_input(store::Database& connection, std::string_view worker_id,
                                               std::string_view plan_step_id) {
    // `id` is not part of the view; it is kept to find the history rows by their `input_id`.
    struct InputRow {
        std::string id;
        std::string input_mode;
        std::optional<std::string> artifact_id;
        std::int64_t updated_at = 0;
    };
    // UNIQUE(worker_id, plan_step_id) in the schema allows at most one row here.
    auto input = TRY(store::query_row(
        connection,
        "SELECT id,input_mode,current_artifact_id,updated_at FROM step_content_inputs WHERE worker_id=?1 AND "
        "plan_step_id=?2",
        [](const store::Row& row) -> Result<InputRow> {
            return InputRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2)), TRY(row.integer(3))};
        },
        worker_id, plan_step_id));
    // A missing row is a normal state and not an error: the step then works from generated
    // content.
    if (!input)
        return nlohmann::json{{"inputMode", "generated"},
                              {"artifact", nullptr},
                              {"history", nlohmann::json::array()},
                              {"updatedAt", nullptr}};
    // A default-constructed JSON value is null, which is what the view shows when the input names
    // no artifact.
    nlohmann::json artifact;
    if (input->artifact_id) {
        // The worker id is matched as well as the artifact id, so an input naming another worker's
        // artifact gets an error and not that artifact's content. The left join keeps an artifact
        // that has no current version; an inner join would turn it into the same error.
        auto found = TRY(store::query_row(
            connection,
            "SELECT a.id,a.title,a.media_type,a.status,a.current_version_id,a.approved_version_id,a.original_filename,"
            "a.mime_type,a.provenance_type,\n"
            "                    v.version_number,v.content_text,v.byte_size,v.content_hash,v.original_filename,"
            "v.mime_type,v.created_at,\n"
            "                    v.preview_reference,v.dimensions_json,v.generation_parameters_json,v.usage_json,"
            "v.provenance_json,v.provider_id,v.model_id\n"
            "             FROM creative_artifacts a LEFT JOIN creative_artifact_versions v ON v.id=a.current_version_id "
            "WHERE a.id=?1 AND a.worker_id=?2",
            artifact_row, *input->artifact_id, worker_id));
        if (!found)
            return fail("Query returned no rows");
        artifact = std::move(*found);
        artifact["versions"] = TRY(list_json(connection,
                                             "SELECT id,version_number,content_text,byte_size,content_hash,"
                                             "original_filename,mime_type,created_at FROM creative_artifact_versions "
                                             "WHERE artifact_id=?1 ORDER BY version_number DESC",
                                             artifact_version_row, *input->artifact_id));
    }
    return nlohmann::json{
        {"inputMode", input->input_mode},
        {"artifact", std::move(artifact)},
        {"history", TRY(list_json(connection,
                                  "SELECT version_number,input_mode,artifact_id,created_at FROM "
                                  "step_content_input_versions WHERE input_id=?1 ORDER BY version_number DESC",
                                  content_input_version_row, input->id))},
        {"updatedAt", input->updated_at},
    };
}

// An absent artifact id leaves the current artifact in place but is written as null in the
// history. With artifact a1 current, recording "generated" without an artifact keeps a1 on the
// input row and adds a history row that names none.
Result<> record_step_content_input(store::Database& connection, std::string_view worker_id,
                                   std::string_view plan_step_id, std::string_view step_type,
                                   std::string_view input_mode, const std::optional<std::string>& artifact_id) {
    if (input_mode != "generated" && input_mode != "user_supplied" && input_mode != "assisted_edit")
        return fail("Choose a supported content input mode");
    auto existing = TRY(store::query_row(
        connection, "SELECT id FROM step_content_inputs WHERE worker_id=?1 AND plan_step_id=?2",
        [](const store::Row& row) { return row.text(0); }, worker_id, plan_step_id));
    // The upsert keeps the stored id on a conflict, so an existing id has to be looked up first. A
    // fresh one would give the history rows an `input_id` that matches no input.
    const std::string id = existing ? *existing : new_media_record_id("step-content-input");
    const std::int64_t now = store::now_ms();
    // ?7 fills both times on insert. On a conflict `created_at` is left out of the SET list and so
    // keeps its first value.
    TRY(store::execute(connection,
                       "INSERT INTO step_content_inputs(id,worker_id,plan_step_id,step_type,input_mode,"
                       "current_artifact_id,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?7) ON "
                       "CONFLICT(worker_id,plan_step_id) DO UPDATE SET step_type=excluded.step_type,"
                       "input_mode=excluded.input_mode,current_artifact_id=COALESCE(excluded.current_artifact_id,"
                       "step_content_inputs.current_artifact_id),updated_at=excluded.updated_at",
                       id, worker_id, plan_step_id, step_type, input_mode, artifact_id, now));
    // IS treats two nulls as equal, where = would give null. Just the newest version is compared,
    // so switching from "generated" to "user_supplied" and back leaves three history rows, not
    // two.
    const bool unchanged = TRY(store::query_bool(
        connection,
        "SELECT input_mode=?2 AND artifact_id IS ?3 FROM step_content_input_versions WHERE input_id=?1 ORDER BY "
        "version_number DESC LIMIT 1",
        id, input_mode, artifact_id));
    if (unchanged)
        return {};
    // Numbering starts at 1 (0+1 without versions) and continues from the highest, so 3 is
    // followed by 4. The read and the insert below belong in one transaction: two writers that saw
    // the same maximum would collide on UNIQUE(input_id, version_number).
    const std::int64_t version = TRY(store::query_integer(
        connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM step_content_input_versions WHERE input_id=?1", id));
    return store::execute(connection,
                          "INSERT INTO step_content_input_versions(id,input_id,version_number,input_mode,artifact_id,"
                          "created_at) VALUES(?1,?2,?3,?4,?5,?6)",
                          new_media_record_id("step-content-input-version"), id, version, input_mode, artifact_id,
                          now);
}

Result<nlohmann::json> save_step_text_input(const records::SaveStepTextInput& input) {
    if (input.input_mode != "user_supplied" && input.input_mode != "assisted_edit")
        return fail("Text is saved only for a user-supplied or assisted-edit input");
    // Trimming comes before the checks and the digest, so text made of white space alone is
    // refused, and a change in the surrounding white space does not count as new text.
    const std::string text(support::trim_white_space(input.content));
    if (text.empty())
        return fail("Add the text you want this step to use");
    // The limit counts decoded characters, not bytes: "é" counts once here although it adds two to
    // `byte_size`. Exactly 100,000 characters still pass.
    if (support::decode_utf8(text).size() > 100000)
        return fail("User-supplied text may contain up to 100,000 characters");

    auto connection = TRY(store::open_database());
    // Immediate rather than deferred: the save reads the step's artifact and then writes,
    // and a deferred transaction that must upgrade to a write lock fails at once when
    // another writer holds it, instead of waiting out the busy timeout.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const std::int64_t now = store::now_ms();
    const std::string digest = support::sha1_hex(text);
    // The result has two levels: the outer optional is empty when the step has no content input,
    // the inner one when its input names no artifact. Both must hold a value before the id is used
    // below.
    auto current = TRY(store::query_row(
        connection, "SELECT current_artifact_id FROM step_content_inputs WHERE worker_id=?1 AND plan_step_id=?2",
        [](const store::Row& row) { return row.optional_text(0); }, input.worker_id, input.plan_step_id));
    std::string artifact_id;
    // The current artifact is reused just when it holds text. If it is an image or video, a new id
    // is made, so the media artifact keeps its own versions and the step moves on to a separate
    // text artifact.
    if (current && *current &&
        TRY(store::query_bool(connection, "SELECT media_type='text' FROM creative_artifacts WHERE id=?1", **current)))
        artifact_id = **current;
    else
        artifact_id = new_media_record_id("creative-artifact");

    // Compares with the current version and not with older ones: saving A, then B, then A again
    // gives three versions. A newly made id matches no row, and the else branch then creates the
    // artifact.
    const bool same_text = TRY(store::query_bool(
        connection,
        "SELECT v.content_hash=?2 FROM creative_artifacts a JOIN creative_artifact_versions v ON "
        "v.id=a.current_version_id WHERE a.id=?1",
        artifact_id, digest));
    // Unchanged text gets no new version, and the artifact's status, approved version and title
    // stay as they are.
    if (same_text) {
        TRY(record_step_content_input(connection, input.worker_id, input.plan_step_id, input.step_type,
                                      input.input_mode, artifact_id));
        TRY(store::execute(connection, "UPDATE creative_artifacts SET input_mode=?2,updated_at=?3 WHERE id=?1",
                           artifact_id, input.input_mode, now));
    } else {
        // OR IGNORE makes this a no-op for a reused artifact, whose fields the UPDATE below
        // refreshes. For a new one the row must exist before its version is inserted, because the
        // version's foreign key points to it.
        TRY(store::execute(connection,
                           "INSERT OR IGNORE INTO creative_artifacts(id,worker_id,plan_step_id,media_type,status,title,"
                           "input_mode,provenance_type,execution_location,created_at,updated_at) VALUES(?1,?2,?3,"
                           "'text','review_required',?4,?5,'user_supplied','local_supported',?6,?6)",
                           artifact_id, input.worker_id, input.plan_step_id, input.title, input.input_mode, now));
        const std::int64_t version = TRY(store::query_integer(
            connection, "SELECT COALESCE(MAX(version_number),0)+1 FROM creative_artifact_versions WHERE artifact_id=?1",
            artifact_id));
        const std::string version_id = new_media_record_id("creative-artifact-version");
        TRY(store::execute(
            connection,
            "INSERT INTO creative_artifact_versions(id,artifact_id,version_number,inputs_json,source_refs_json,"
            "content_text,byte_size,content_hash,format,validation_json,provenance_json,created_at) VALUES(?1,?2,?3,"
            "'{}','[]',?4,?5,?6,'text/plain',?7,?8,?9)",
            version_id, artifact_id, version, text, static_cast<std::int64_t>(text.size()), digest,
            json::to_text({{"reviewRequired", true}, {"userSupplied", true}}),
            json::to_text({{"aiGenerated", false}, {"enteredByUser", true}, {"sourceType", "user_supplied"}}), now));
        // An earlier approval covered the earlier text, so it is cleared and the artifact goes
        // back to review. A null title keeps the stored one.
        TRY(store::execute(connection,
                           "UPDATE creative_artifacts SET current_version_id=?2,approved_version_id=NULL,"
                           "status='review_required',title=COALESCE(?3,title),input_mode=?4,"
                           "provenance_type='user_supplied',updated_at=?5 WHERE id=?1",
                           artifact_id, version_id, input.title, input.input_mode, now));
        // Runs after the artifact insert because the input row refers to it by foreign key.
        // History holds the mode and artifact, not the text version, so a new text under the same
        // mode and artifact adds no history row.
        TRY(record_step_content_input(connection, input.worker_id, input.plan_step_id, input.step_type,
                                      input.input_mode, artifact_id));
    }
    // The view is read after the commit, so a failure while building it reaches the caller
    // although the text is already stored.
    TRY(transaction.commit());
    return load_step_content_input(connection, input.worker_id, input.plan_step_id);
}

Result<nlohmann::json> get_step_content_input(const records::StepContentInputRequest& request) {
    auto connection = TRY(store::open_database());
    nlohmann::json view = TRY(load_step_content_input(connection, request.worker_id, request.plan_step_id));
    // Decided from the step type in the request, not from the one stored with the input, so it is
    // also answered for a step that has no input yet.
    view["applicable"] = request.step_type == records::step_types::marketing_drafts ||
                         request.step_type == records::step_types::image_generation ||
                         request.step_type == records::step_types::video_generation;
    // The same three modes that record_step_content_input accepts; a mode added to one list has to
    // be added to the other. save_step_text_input takes the last two.
    view["supportedModes"] = {"generated", "user_supplied", "assisted_edit"};
    view["acceptedMediaTypes"] = {"image/png", "image/jpeg", "image/webp", "image/gif",
                                  "video/mp4", "video/quicktime", "video/webm", "application/pdf"};
    return view;
}

}  // namespace tovik::step_config
