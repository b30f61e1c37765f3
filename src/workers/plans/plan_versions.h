#pragma once
// The stored versions of a worker's plan (`responsibility_plan_versions`): loading one for
// display, adding a browser-editor draft, the worker's active version (built from the
// worker's steps when it has none), the open draft, and the one-row queries other parts of
// the program ask of the table. Every operation runs on the caller's connection, inside
// whatever transaction the caller holds, on the caller's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/workers/plan_version.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// The version with its plan read, its layout completed (workstreams and connections of a
// plan that lacks them) and each step's latest run state filled in; nothing is written.
// Fails with the store's text (the no-row text for an unknown id included), "The saved
// plan is unreadable: " and the reader's text, "This task is no longer available." when
// the version's worker is gone, or the text of a run-state read.
Result<records::ResponsibilityPlanVersion> load_plan_version(store::Database& connection,
                                                             std::string_view version_id);

// The revision of a draft whose stored plan text is `plan_json` (its digest): it changes
// whenever the draft is saved with other content.
std::string draft_revision(std::string_view plan_json);

// Refuses to write over the worker's draft `draft_id` when an editor opened it at
// `opened_revision` and it has been saved since: "This plan draft was saved elsewhere after
// you opened it. Reload the task to continue from that draft; your edits here were not
// saved." No revision given passes; a draft that is gone fails with "This plan draft is no
// longer available". Nothing is written.
Result<> check_draft_revision(store::Database& connection, std::string_view worker_id, std::string_view draft_id,
                              const std::optional<std::string>& opened_revision);

// Stores `plan` as the worker's next version: a draft from the browser editor, made by the
// user, whose parent is `base`. Answers the new version's id, or the store's text.
// Requires: the caller holds an immediate transaction, so the number read is the one used.
Result<std::string> insert_plan_version(store::Database& connection, std::string_view worker_id,
                                        const records::ResponsibilityPlanVersion& base,
                                        const records::ResponsibilityPlanDefinition& plan,
                                        std::string_view change_summary);

// The worker's active version, loaded for display: the one its `active_plan_version_id`
// names; else its newest active row (the worker is pointed at it); else a first version
// built from its template, recipe and steps, stored as active with source
// 'legacy_adapter' together with its 'migration_adapted' change event.
// When the connection has no open transaction, every write (the repair of the pointer or
// the first version with its event) happens in one immediate transaction of its own, so a
// failure leaves nothing half-made; inside a caller's transaction the caller decides.
// Fails with the store's text (an unknown worker gives the no-row text), the first plan
// builder's text, or a load failure of the version found.
Result<records::ResponsibilityPlanVersion> ensure_active_plan_version(store::Database& connection,
                                                                      const records::Worker& worker);

// The version the worker's `active_plan_version_id` names, loaded for display, when it
// exists and reads; none otherwise (ensure_active_plan_version then repairs or makes one).
// `worker` is the worker as just read on the connection. Writes nothing. Fails with the store's text (an unknown worker gives the no-row text).
Result<std::optional<records::ResponsibilityPlanVersion>> find_active_plan_version(store::Database& connection,
                                                                                  const records::Worker& worker);

// The draft the user continues: a saved draft ("Saved task draft") or one made in the
// browser editor wins over a scratch draft; among equals the newest, then the highest
// number.
struct OpenPlanDraft {
    std::string id;
    bool saved = false;  // saved at least once, or made in the browser editor
};
// None when the worker has no version in status 'draft'; else the store's text on failure.
Result<std::optional<OpenPlanDraft>> find_open_plan_draft(store::Database& connection,
                                                          std::string_view worker_id);

// Whether the worker has a version in status 'draft'.
Result<bool> worker_has_plan_draft(store::Database& connection, std::string_view worker_id);

// One above the worker's highest version number (1 for the first).
Result<int64_t> next_plan_version_number(store::Database& connection, std::string_view worker_id);

// The plan text of a version of the worker; fails with the store's no-row text when the
// version does not exist or belongs to another worker.
Result<std::string> query_plan_version_json(store::Database& connection, std::string_view version_id,
                                            std::string_view worker_id);

// The version number of a version of the worker; the store's no-row text when there is none.
Result<int64_t> query_plan_version_number(store::Database& connection, std::string_view version_id,
                                          std::string_view worker_id);

// The version named by the worker's `active_plan_version_id`, with its plan text; none when
// the worker does not exist, names no version, or names a missing one.
struct ActivePlanText {
    std::string version_id;
    std::string plan_json;
};
Result<std::optional<ActivePlanText>> active_plan_of_worker(store::Database& connection,
                                                            std::string_view worker_id);

}  // namespace tovik::workers
