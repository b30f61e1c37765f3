/*
 * Builds the JSON records of the marketing workspace from database rows, one function per record
 * shape. Columns are fetched by position, so a reader and the SELECT that feeds it must change
 * together: a column inserted in the middle of the query shifts each index after it. TRY leaves a
 * reader at the first column that fails, so the caller gets an error and not a half-filled record.
 * Nullable columns become JSON null, while JSON columns go through json_column_or, with a shared
 * empty object or array as the fallback.
 */
#include "marketing/workspace/record_readers.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/statement.h"

namespace tovik::marketing {

namespace {

// The value is built on the first call and lives until the program ends, so the returned reference
// stays valid for json_column_or.
const nlohmann::json& empty_object() {
    static const nlohmann::json value = nlohmann::json::object();
    return value;
}
const nlohmann::json& empty_array() {
    static const nlohmann::json value = nlohmann::json::array();
    return value;
}

}  // namespace

// The fallback is copied into the result, so a caller that edits its record leaves the shared
// empty value unchanged.
Result<nlohmann::json> json_column_or(const store::Row& row, int index, const nlohmann::json& fallback) {
    std::optional<std::string> text = TRY(row.optional_text(index));
    if (!text)
        return fallback;
    // Truncated text such as [1,2 yields the fallback and not an error, so one damaged column does
    // not take the whole workspace down. The kind of value is not compared with the fallback's: a
    // stored {} in a list column comes back as an object.
    std::optional<nlohmann::json> value = store::parse_json_column(*text);
    return value ? std::move(*value) : fallback;
}

Result<nlohmann::json> read_profile_row(const store::Row& row) {
    nlohmann::json profile = nlohmann::json::object();
    profile["goal"] = TRY(row.text(0));
    profile["audience"] = TRY(row.text(1));
    profile["formats"] = TRY(json_column_or(row, 2, empty_array()));
    profile["cadence"] = TRY(json_column_or(row, 3, empty_object()));
    profile["approvalPolicy"] = TRY(row.text(4));
    profile["updatedAt"] = TRY(row.integer(5));
    // Column 6 is the purpose of the joined workers row; the other columns come from the profile
    // itself.
    profile["businessName"] = TRY(row.text(6));
    profile["brandContext"] = TRY(json_column_or(row, 7, empty_object()));
    return profile;
}

// Columns 6 to 10 come from an outer join on the current version. A source without one still
// yields a record: version and capturedAt are null, facts is [], provenance and diff are {}.
Result<nlohmann::json> read_source_row(const store::Row& row) {
    nlohmann::json source = nlohmann::json::object();
    source["id"] = TRY(row.text(0));
    source["sourceType"] = TRY(row.text(1));
    source["label"] = TRY(row.text(2));
    source["url"] = json::text_or_null(TRY(row.optional_text(3)));
    source["status"] = TRY(row.text(4));
    source["currentVersionId"] = json::text_or_null(TRY(row.optional_text(5)));
    source["version"] = json::integer_or_null(TRY(row.optional_integer(6)));
    source["facts"] = TRY(json_column_or(row, 7, empty_array()));
    source["provenance"] = TRY(json_column_or(row, 8, empty_object()));
    source["diff"] = TRY(json_column_or(row, 9, empty_object()));
    source["capturedAt"] = json::integer_or_null(TRY(row.optional_integer(10)));
    return source;
}

// Columns 5 to 10 belong to the outer-joined current version and are therefore read as optional.
// read_artifacts adds the grounding and versions keys to this record afterwards.
Result<nlohmann::json> read_artifact_row(const store::Row& row) {
    nlohmann::json artifact = nlohmann::json::object();
    artifact["id"] = TRY(row.text(0));
    artifact["artifactType"] = TRY(row.text(1));
    artifact["status"] = TRY(row.text(2));
    artifact["currentVersionId"] = json::text_or_null(TRY(row.optional_text(3)));
    artifact["approvedVersionId"] = json::text_or_null(TRY(row.optional_text(4)));
    artifact["version"] = json::integer_or_null(TRY(row.optional_integer(5)));
    artifact["content"] = TRY(json_column_or(row, 6, empty_object()));
    artifact["sourceRefs"] = TRY(json_column_or(row, 7, empty_array()));
    artifact["validation"] = TRY(json_column_or(row, 8, empty_object()));
    artifact["origin"] = json::text_or_null(TRY(row.optional_text(9)));
    artifact["createdAt"] = json::integer_or_null(TRY(row.optional_integer(10)));
    return artifact;
}

// Here the version row is the queried row itself, not the optional side of a join, so its number,
// origin and creation time are required, unlike in read_artifact_row.
Result<nlohmann::json> read_artifact_version_row(const store::Row& row) {
    nlohmann::json version = nlohmann::json::object();
    version["id"] = TRY(row.text(0));
    version["versionNumber"] = TRY(row.integer(1));
    version["origin"] = TRY(row.text(2));
    version["content"] = TRY(json_column_or(row, 3, empty_object()));
    version["sourceRefs"] = TRY(json_column_or(row, 4, empty_array()));
    version["validation"] = TRY(json_column_or(row, 5, empty_object()));
    version["revisionInstruction"] = json::text_or_null(TRY(row.optional_text(6)));
    version["createdAt"] = TRY(row.integer(7));
    return version;
}

Result<nlohmann::json> read_confirmed_fact_row(const store::Row& row) {
    nlohmann::json fact = nlohmann::json::object();
    fact["id"] = TRY(row.text(0));
    fact["statement"] = TRY(row.text(1));
    fact["version"] = TRY(row.integer(2));
    fact["createdAt"] = TRY(row.integer(3));
    // Revoked facts are listed too, since the query does not filter them; a null here is what
    // marks a fact as still standing.
    fact["revokedAt"] = json::integer_or_null(TRY(row.optional_integer(4)));
    return fact;
}

Result<nlohmann::json> read_execution_row(const store::Row& row) {
    nlohmann::json execution = nlohmann::json::object();
    execution["id"] = TRY(row.text(0));
    execution["triggerType"] = TRY(row.text(1));
    execution["status"] = TRY(row.text(2));
    execution["currentStage"] = TRY(row.text(3));
    execution["scheduledFor"] = json::integer_or_null(TRY(row.optional_integer(4)));
    execution["startedAt"] = TRY(row.integer(5));
    execution["completedAt"] = json::integer_or_null(TRY(row.optional_integer(6)));
    execution["error"] = json::text_or_null(TRY(row.optional_text(7)));
    execution["updatedAt"] = TRY(row.integer(8));
    return execution;
}

// Columns 0 to 5 describe the run and 6 to 8 its first step run. A run that has no step runs gives
// a null stage with {} for request and outcome.
Result<nlohmann::json> read_last_execution_row(const store::Row& row) {
    nlohmann::json last = nlohmann::json::object();
    last["runId"] = TRY(row.text(0));
    last["status"] = TRY(row.text(1));
    last["startedAt"] = TRY(row.integer(2));
    last["completedAt"] = json::integer_or_null(TRY(row.optional_integer(3)));
    last["error"] = json::text_or_null(TRY(row.optional_text(4)));
    last["failedStepLabel"] = json::text_or_null(TRY(row.optional_text(5)));
    last["stage"] = json::text_or_null(TRY(row.optional_text(6)));
    last["request"] = TRY(json_column_or(row, 7, empty_object()));
    last["outcome"] = TRY(json_column_or(row, 8, empty_object()));
    return last;
}

Result<nlohmann::json> read_available_creative_row(const store::Row& row) {
    nlohmann::json creative = nlohmann::json::object();
    creative["artifactId"] = TRY(row.text(0));
    creative["mediaType"] = TRY(row.text(1));
    // Can be read as required because the query leaves out rows whose approved version is NULL.
    creative["approvedVersionId"] = TRY(row.text(2));
    creative["title"] = json::text_or_null(TRY(row.optional_text(3)));
    return creative;
}

}  // namespace tovik::marketing
