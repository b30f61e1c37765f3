#pragma once
// The rows of one approved marketing draft ("d1" of worker "w1") whose campaign item carries
// one approved image, as the delivery dialog and the handoff reminders find them.

#include <filesystem>
#include <string>

#include "support/crypto.h"

namespace tovik::testing {

// The first bytes of a PNG file, then some pixels.
inline const std::string k_png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'p');

// The statements that add the draft, its version, the image artifact (its file at
// `image_file`, holding k_png_bytes) and the campaign item that assigns it. The worker "w1"
// is the caller's.
inline std::string approved_draft_rows(const std::filesystem::path& image_file) {
    return "INSERT INTO marketing_drafts (id, worker_id, format, title, status, current_version_id, "
           "approved_version_id, created_at, updated_at) "
           "VALUES ('d1', 'w1', 'x_post', 'Morning loaves', 'approved', 'dv1', 'dv1', 1, 1);"
           "INSERT INTO marketing_draft_versions (id, draft_id, version_number, origin, content, call_to_action, "
           "created_at) VALUES ('dv1', 'd1', 1, 'ai', 'Fresh loaves at 7am.', 'Order today', 1);"
           "INSERT INTO creative_artifacts (id, worker_id, media_type, status, current_version_id, "
           "approved_version_id, created_at, updated_at, title, mime_type) "
           "VALUES ('a1', 'w1', 'image', 'approved', 'av1', 'av1', 1, 1, 'Loaf photo', 'image/png');"
           "INSERT INTO creative_artifact_versions (id, artifact_id, version_number, output_file_reference, "
           "created_at, content_hash, mime_type) VALUES ('av1', 'a1', 1, '" +
           image_file.string() + "', 1, '" + support::sha1_hex(k_png_bytes) +
           "', 'image/png');"
           "INSERT INTO marketing_workflow_executions (id, worker_id, trigger_type, status, current_stage, "
           "started_at, created_at, updated_at) VALUES ('e1', 'w1', 'manual', 'waiting_for_approval', "
           "'marketing_drafts', 1, 1, 1);"
           "INSERT INTO marketing_campaigns (id, worker_id, name, created_at, updated_at) "
           "VALUES ('c1', 'w1', 'Ongoing campaign', 1, 1);"
           "INSERT INTO marketing_campaign_occurrences (id, campaign_id, workflow_execution_id, sequence_number, "
           "draft_id, created_at, updated_at) VALUES ('o1', 'c1', 'e1', 1, 'd1', 1, 1);"
           "INSERT INTO marketing_campaign_occurrence_creatives (occurrence_id, artifact_id, artifact_version_id, "
           "media_type, role, created_at) VALUES ('o1', 'a1', 'av1', 'image', 'primary', 1);";
}

}  // namespace tovik::testing
