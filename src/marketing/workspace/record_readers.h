#pragma once
// Row readers of the marketing workspace: each turns one result row, with its columns in
// the order the workspace queries select them, into the JSON record the pages receive.
// Stored JSON text that does not parse reads as the key's fallback; a column of the wrong
// type, or NULL where a value is required, fails the row with the store's text.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {
class Row;
}

namespace tovik::marketing {

// The value of the stored JSON text, or `fallback` when the column is NULL or its text is
// not one JSON value.
Result<nlohmann::json> json_column_or(const store::Row& row, int index, const nlohmann::json& fallback);

// goal, audience, formats_json, cadence_json, approval_policy, updated_at, purpose,
// brand_context_json.
Result<nlohmann::json> read_profile_row(const store::Row& row);

// id, source_type, label, url, status, current_version_id; version_number,
// extracted_facts_json, provenance_json, diff_json, created_at of the current version.
Result<nlohmann::json> read_source_row(const store::Row& row);

// id, artifact_type, status, current_version_id, approved_version_id; version_number,
// content_json, source_refs_json, validation_json, origin, created_at of the current version.
Result<nlohmann::json> read_artifact_row(const store::Row& row);

// id, version_number, origin, content_json, source_refs_json, validation_json,
// revision_instruction, created_at.
Result<nlohmann::json> read_artifact_version_row(const store::Row& row);

// id, statement, version, created_at, revoked_at.
Result<nlohmann::json> read_confirmed_fact_row(const store::Row& row);

// id, trigger_type, status, current_stage, scheduled_for, started_at, completed_at,
// error_message, updated_at.
Result<nlohmann::json> read_execution_row(const store::Row& row);

// The run's id, status, started_at, completed_at, error_summary, failed_step_label; the
// step run's step_type_snapshot, config_json_snapshot, output_json.
Result<nlohmann::json> read_last_execution_row(const store::Row& row);

// id, media_type, approved_version_id, title.
Result<nlohmann::json> read_available_creative_row(const store::Row& row);

}  // namespace tovik::marketing
