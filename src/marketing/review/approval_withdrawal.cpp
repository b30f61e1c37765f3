/*
 * Takes approval away from drafts and artifacts, either because a fact named in the stored
 * approval check was revoked or because the current version no longer passes the grounding
 * summary. Both paths first collect the candidate rows of a table, then judge each in code and
 * update those that fail. The update is shared, so an item ends in the same state whichever path
 * reached it.
 */
#include "marketing/review/approval_withdrawal.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketing/pending_services.h"
#include "marketing/workspace/record_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketing {

namespace {

// Table and column names cannot be bound as parameters and are joined into the SQL text, so these
// values must stay constants of the code and never come from input.
struct ItemKind {
    std::string_view entity_type;
    std::string_view table;
    std::string_view label_column;
};

// An artifact is reported under its type, since that is the column used as its label.
constexpr ItemKind k_draft_kind{"draft", "marketing_drafts", "title"};
constexpr ItemKind k_artifact_kind{"artifact", "marketing_artifacts", "artifact_type"};

// Leaves the current version in place and clears only the approval. With the stored check gone, a
// later revocation no longer selects the item.
Result<> invalidate_item(store::Database& connection, std::string_view table, std::string_view id) {
    return store::execute(connection,
                          "UPDATE " + std::string(table) +
                              " SET status='invalidated',approved_version_id=NULL,approval_validation_json=NULL,"
                              "updated_at=?2 WHERE id=?1",
                          id, store::now_ms());
}

// A stored check that does not parse, or has no list of facts, counts as not naming the fact, so
// the item keeps its approval.
bool names_fact(const std::string& approval_check, std::string_view fact_id) {
    std::optional<nlohmann::json> check = parse_json_text(approval_check);
    if (!check)
        return false;
    const nlohmann::json& supporting = json::member_or_null(*check, "supportingFactIds");
    if (!supporting.is_array())
        return false;
    for (const nlohmann::json& entry : supporting) {
        if (!entry.is_string())
            continue;
        std::string_view text = entry.get_ref<const std::string&>();
        // An entry "f12@3" matches the fact "f12", as does a plain "f12", because a missing "@"
        // leaves the whole text. The comparison is exact, so "f1" does not match "f12".
        if (text.substr(0, text.find('@')) == fact_id)
            return true;
    }
    return false;
}

}  // namespace

Result<nlohmann::json> invalidate_approvals_for_revoked_fact(store::Database& connection, std::string_view worker_id,
                                                             std::string_view fact_id) {
    nlohmann::json affected = nlohmann::json::array();
    for (const ItemKind& kind : {k_draft_kind, k_artifact_kind}) {
        struct Row {
            std::string id;
            std::string label;
            std::string check;
        };
        std::vector<Row> rows;
        {
            // The block ends the statement before the updates below begin, so the table is not
            // changed while it is still being read.
            store::Statement statement = TRY(connection.prepare(
                "SELECT id," + std::string(kind.label_column) + ",approval_validation_json FROM " +
                std::string(kind.table) + " WHERE worker_id=?1 AND approval_validation_json IS NOT NULL"));
            TRY(statement.bind_all(worker_id));
            while (TRY(statement.step())) {
                store::Row row = statement.row();
                auto id = row.text(0);
                auto label = row.text(1);
                auto check = row.text(2);
                if (id && label && check)
                    rows.push_back({std::move(*id), std::move(*label), std::move(*check)});
            }
        }
        for (const Row& row : rows) {
            if (!names_fact(row.check, fact_id))
                continue;
            TRY(invalidate_item(connection, kind.table, row.id));
            // Added after the update has succeeded, so the answer lists only items that were
            // really changed.
            affected.push_back({{"entityType", kind.entity_type}, {"id", row.id}, {"title", row.label}});
        }
    }
    return affected;
}

Result<std::int64_t> audit_marketing_grounding(store::Database& connection) {
    std::int64_t invalidated = 0;
    for (const ItemKind& kind : {k_artifact_kind, k_draft_kind}) {
        struct Row {
            std::string id;
            std::string worker_id;
            std::optional<std::string> current;
        };
        std::vector<Row> rows;
        {
            // Either sign of approval is enough, so an item whose status and approved version
            // disagree is audited too.
            store::Statement statement = TRY(connection.prepare(
                "SELECT id,worker_id,current_version_id FROM " + std::string(kind.table) +
                " WHERE approved_version_id IS NOT NULL OR status='approved'"));
            while (TRY(statement.step())) {
                store::Row row = statement.row();
                auto id = row.text(0);
                auto worker = row.text(1);
                auto current = row.optional_text(2);
                if (id && worker && current)
                    rows.push_back({std::move(*id), std::move(*worker), std::move(*current)});
            }
        }
        for (const Row& row : rows) {
            // The current version is judged, not the approved one, and it may be null here.
            nlohmann::json summary = marketing_grounding_summary(connection, kind.entity_type, row.worker_id, row.current);
            // Only the exact state "supported" keeps the approval; a missing state or any other
            // value withdraws it.
            if (json::is_json_text(json::member_or_null(summary, "state"), "supported"))
                continue;
            TRY(invalidate_item(connection, kind.table, row.id));
            ++invalidated;
        }
    }
    return invalidated;
}

}  // namespace tovik::marketing
