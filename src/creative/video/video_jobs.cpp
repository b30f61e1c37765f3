/*
 * Reads video jobs and a step's content selection from the store, writing nothing. The lookup by
 * step only picks a job id and passes it, on the same connection, to the lookup by id, so both
 * answer one record shape. The snapshot is a separate query on the step's input and its artifact.
 */
#include "creative/video/video_jobs.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::creative {

namespace {

// An absent value becomes JSON null, so the key stays in the record.
nlohmann::json integer_or_null(std::optional<std::int64_t> value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// JSON has no infinity or NaN, so a non-finite amount becomes null here, as an absent one does.
nlohmann::json money(std::optional<double> value) {
    return value && std::isfinite(*value) ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

Result<nlohmann::json> read_creative_generation_job(store::Database& connection, std::string_view job_id) {
    auto job = TRY(store::query_row(
        connection,
        "SELECT id,worker_id,plan_step_id,provider_id,model_id,status,title,prompt,reference_artifact_id,aspect_ratio,"
        "resolution,duration_seconds,estimated_cost_usd,cost_ceiling_usd,artifact_id,error_message,created_at,"
        "updated_at,completed_at,selection_preserved FROM creative_generation_jobs WHERE id=?1",
        [](const store::Row& row) -> Result<nlohmann::json> {
            // The numbers are positions in the SELECT list above: a column added anywhere but at
            // its end shifts the ones after it.
            return nlohmann::json{
                {"id", TRY(row.text(0))},
                {"workerId", TRY(row.text(1))},
                {"planStepId", TRY(row.text(2))},
                {"providerId", TRY(row.text(3))},
                {"modelId", TRY(row.text(4))},
                {"status", TRY(row.text(5))},
                {"title", tovik::json::text_or_null(TRY(row.optional_text(6)))},
                {"prompt", TRY(row.text(7))},
                {"referenceArtifactId", tovik::json::text_or_null(TRY(row.optional_text(8)))},
                {"aspectRatio", tovik::json::text_or_null(TRY(row.optional_text(9)))},
                {"resolution", tovik::json::text_or_null(TRY(row.optional_text(10)))},
                {"durationSeconds", integer_or_null(TRY(row.optional_integer(11)))},
                {"estimatedCostUsd", money(TRY(row.optional_real(12)))},
                {"costCeilingUsd", money(TRY(row.optional_real(13)))},
                {"artifactId", tovik::json::text_or_null(TRY(row.optional_text(14)))},
                {"error", tovik::json::text_or_null(TRY(row.optional_text(15)))},
                {"createdAt", TRY(row.integer(16))},
                {"updatedAt", TRY(row.integer(17))},
                {"completedAt", integer_or_null(TRY(row.optional_integer(18)))},
                {"selectionPreserved", TRY(row.integer(19)) != 0},
            };
        },
        job_id));
    // A query that failed has already returned its own error; an empty result here means that no
    // row has this id.
    if (!job)
        return fail("That video request is unavailable");
    return std::move(*job);
}

Result<nlohmann::json> get_pending_step_video_generation(const records::StepContentInputRequest& request) {
    auto connection = TRY(store::open_database());
    // Unfinished jobs sort first whatever their age: a running job created at 100 (keys 0, 100)
    // comes before a completed one created at 200 (keys 1, 200). The rowid decides between equal
    // times.
    auto id = TRY(store::query_row(
        connection,
        "SELECT id FROM creative_generation_jobs WHERE worker_id=?1 AND plan_step_id=?2 ORDER BY CASE WHEN status IN "
        "('queued','running') THEN 0 ELSE 1 END,created_at DESC,rowid DESC LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, request.worker_id, request.plan_step_id));
    if (!id)
        return nlohmann::json{{"job", nullptr}};
    return nlohmann::json{{"job", TRY(read_creative_generation_job(connection, *id))}};
}

Result<std::string> step_content_selection_snapshot(store::Database& connection, std::string_view worker_id,
                                                    std::string_view plan_step_id) {
    // The LEFT JOIN keeps the row of a step without an artifact, giving its mode followed by four
    // nulls.
    auto snapshot = TRY(store::query_row(
        connection,
        "SELECT json_array(i.input_mode,i.current_artifact_id,a.current_version_id,a.approved_version_id,a.status) "
        "FROM step_content_inputs i LEFT JOIN creative_artifacts a ON a.id=i.current_artifact_id WHERE i.worker_id=?1 "
        "AND i.plan_step_id=?2",
        [](const store::Row& row) { return row.optional_text(0); }, worker_id, plan_step_id));
    // No row and a NULL column both answer "null", which never equals a row's text, since that
    // begins with a bracket.
    if (!snapshot || !*snapshot)
        return std::string("null");
    return **snapshot;
}

}  // namespace tovik::creative
