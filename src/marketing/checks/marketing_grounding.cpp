/*
 * Judges whether a stored draft or artifact version is borne out by the worker's own material. A
 * version id is read into a MarketingGroundingSubject, its text becomes a list of fields, the
 * worker's material becomes a list of sources, and tovik::facts compares the two along with the
 * recorded claims. check_version joins these steps for both callers below it: the summary turns a
 * failure into a state, while the single-version check passes the failure on. The audit builds on
 * the summary, so what it withdraws depends on the states the summary reports.
 */
#include "marketing/checks/marketing_grounding.h"

#include "facts/grounded_fields.h"
#include "facts/grounding_sources.h"
#include "facts/approved_fact.h"
#include "json/parse.h"
#include "marketing/grounding_items.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketing::checks {

// Elements that are not text are skipped rather than refused: ["a", 3, "b"] gives a and b.
std::vector<std::string> parse_source_refs(std::string_view text) {
    std::vector<std::string> refs;
    for (const nlohmann::json& element : store::parse_json_array_column(text))
        if (element.is_string())
            refs.push_back(element.get<std::string>());
    return refs;
}

// A failure to gather the material is passed on as it stands, so no check runs against a partial
// list of sources.
Result<std::vector<tovik::facts::GroundingSource>> load_marketing_grounding_input(
    store::Database& connection, std::string_view worker_id, const std::vector<std::string>& source_ids) {
    // The skill runs' loader already gathers exactly this material; the check takes it in
    // the shape of its sources.
    auto items = TRY(load_marketing_grounding_items(connection, worker_id, source_ids));
    std::vector<tovik::facts::GroundingSource> sources;
    // The items are taken by non-const reference because their texts are moved out; after this
    // loop they hold nothing worth reading.
    for (MarketingGroundingItem& item : items) {
        tovik::facts::GroundingSource source;
        source.id = std::move(item.id);
        source.label = std::move(item.label);
        source.text = std::move(item.text);
        // Any role other than identity and audience counts as evidence, so a role added to
        // GroundingRole later would arrive here as evidence unless it gets its own branch.
        source.role = item.role == GroundingRole::identity   ? tovik::facts::GroundingSourceRole::identity
                      : item.role == GroundingRole::audience ? tovik::facts::GroundingSourceRole::audience
                                                             : tovik::facts::GroundingSourceRole::evidence;
        // Entries that cannot be read as an approved fact are dropped one by one. An array with no
        // readable entry still assigns an empty list, whereas a value that is not an array leaves
        // the field as the source was created.
        if (item.structured.is_array()) {
            std::vector<records::ApprovedFact> facts;
            for (const nlohmann::json& fact : item.structured)
                if (auto read = tovik::facts::read_approved_fact_value(fact))
                    facts.push_back(std::move(*read));
            source.structured = std::move(facts);
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

// The inner join needs both rows: a version whose draft is gone is answered like a version that
// does not exist. The output field stays unset, which is how the check later recognises a draft.
Result<MarketingGroundingSubject> read_draft_version_for_grounding(store::Database& connection,
                                                                   std::string_view version_id) {
    auto subject = TRY(store::query_row(
        connection,
        "SELECT v.id, d.title, v.content, v.call_to_action, v.source_refs_json, v.claim_annotations_json "
        "FROM marketing_draft_versions v JOIN marketing_drafts d ON d.id = v.draft_id WHERE v.id=?1",
        [](const store::Row& row) -> Result<MarketingGroundingSubject> {
            MarketingGroundingSubject subject;
            subject.version_id = TRY(row.text(0));
            subject.heading = TRY(row.text(1));
            subject.content = TRY(row.text(2));
            subject.call_to_action = TRY(row.optional_text(3));
            subject.cited_source_ids = parse_source_refs(TRY(row.text(4)));
            // Annotations that cannot be parsed become an empty array, so the version is still
            // checked, only without recorded claims.
            subject.claim_annotations =
                store::parse_json_column(TRY(row.text(5))).value_or(nlohmann::json::array());
            return subject;
        },
        version_id));
    // No row is a normal outcome of the query, not a database error, and gets its own sentence
    // here; errors from the query itself have already left through TRY.
    if (!subject)
        return fail("Tovik could not read that draft version, so it cannot approve it.");
    return std::move(*subject);
}

// The heading is the artifact type, since that is the column read in the title's place. Content,
// call to action and claim annotations keep their defaults.
Result<MarketingGroundingSubject> read_artifact_version_for_grounding(store::Database& connection,
                                                                      std::string_view version_id) {
    auto subject = TRY(store::query_row(
        connection,
        "SELECT v.id, a.artifact_type, v.content_json, v.source_refs_json "
        "FROM marketing_artifact_versions v JOIN marketing_artifacts a ON a.id = v.artifact_id WHERE v.id=?1",
        [](const store::Row& row) -> Result<MarketingGroundingSubject> {
            MarketingGroundingSubject subject;
            subject.version_id = TRY(row.text(0));
            subject.heading = TRY(row.text(1));
            // The output is set even when the stored JSON cannot be parsed. The empty object keeps
            // the subject on the artifact path of the check; leaving it unset would have it judged
            // as a draft with empty content.
            subject.output = store::parse_json_column(TRY(row.text(2))).value_or(nlohmann::json::object());
            subject.cited_source_ids = parse_source_refs(TRY(row.text(3)));
            return subject;
        },
        version_id));
    if (!subject)
        return fail("Tovik could not read that version, so it cannot approve it.");
    return std::move(*subject);
}

// The worker's material is loaded with the sources this version cites, so two versions of one
// worker can be judged against different lists. A failed load ends the check before any field is
// built.
Result<tovik::facts::GroundingCheck> check_marketing_content_grounding(store::Database& connection,
                                                                      std::string_view worker_id,
                                                                      const MarketingGroundingSubject& subject) {
    auto sources = TRY(load_marketing_grounding_input(connection, worker_id, subject.cited_source_ids));
    std::vector<tovik::facts::GroundedField> fields;
    // The presence of output, not a kind argument, decides how the fields are collected: artifacts
    // go through their JSON content, drafts through heading, content and call to action.
    if (subject.output) {
        fields = tovik::facts::collect_marketing_grounding_fields(subject.heading, *subject.output);
    } else {
        // This view borrows from the subject, which outlives the call that uses it. It stays unset
        // for a draft without a call to action, which keeps that case apart from an empty text.
        std::optional<std::string_view> call_to_action;
        if (subject.call_to_action)
            call_to_action = *subject.call_to_action;
        fields = tovik::facts::content_draft_grounding_fields(subject.heading, subject.content, call_to_action);
    }
    std::vector<tovik::facts::ClaimAnnotation> claims;
    // Anything but an array leaves the claims empty, and the fields are then checked without
    // annotations.
    if (subject.claim_annotations.is_array())
        claims = tovik::facts::read_grounded_claims(subject.claim_annotations);
    return tovik::facts::check_claim_annotations(fields, sources, claims);
}

namespace {

// Only the exact word "draft" selects the draft tables; any other kind is looked up as an
// artifact. Callers must therefore pass the kind correctly, since a misspelt one shows up merely
// as a version that cannot be read.
Result<tovik::facts::GroundingCheck> check_version(store::Database& connection, std::string_view kind,
                                                  std::string_view worker_id, std::string_view version_id) {
    MarketingGroundingSubject subject = kind == "draft" ? TRY(read_draft_version_for_grounding(connection, version_id))
                                                        : TRY(read_artifact_version_for_grounding(connection, version_id));
    return check_marketing_content_grounding(connection, worker_id, subject);
}

}  // namespace

nlohmann::json marketing_grounding_summary(store::Database& connection, std::string_view kind,
                                           std::string_view worker_id,
                                           const std::optional<std::string>& version_id) {
    // Having no version is a state of its own and not an error, so the message is null here and
    // the database is not touched.
    if (!version_id)
        return {{"findings", nlohmann::json::array()}, {"message", nullptr}, {"state", "none"}};
    // The result is kept instead of unwrapped with TRY, because this function has no way to return
    // a failure and must fold it into "unknown".
    auto check = check_version(connection, kind, worker_id, *version_id);
    if (!check)
        return {{"findings", nlohmann::json::array()}, {"message", check.error()}, {"state", "unknown"}};
    nlohmann::json findings = nlohmann::json::array();
    for (const auto& finding : check->findings)
        findings.push_back(tovik::facts::grounding_finding_to_json_value(finding));
    // The first finding speaks for the whole list; without findings the message is null rather
    // than an empty text.
    nlohmann::json message = check->findings.empty() ? nlohmann::json() : nlohmann::json(check->findings[0].message);
    return {{"findings", std::move(findings)},
            {"message", std::move(message)},
            {"state", check->supported ? "supported" : "unsupported"}};
}

// Unlike the summary, this hands a read or check failure to the caller, so an approval cannot
// mistake it for a verdict.
Result<nlohmann::json> check_marketing_version_grounding(store::Database& connection, std::string_view entity_type,
                                                         std::string_view worker_id, std::string_view version_id) {
    auto check = TRY(check_version(connection, entity_type, worker_id, version_id));
    // The facts area writes the check as JSON text; parsing that text back keeps its field names
    // and layout defined in one place.
    return TRY(json::parse(tovik::facts::grounding_check_to_json(check)));
}

// No transaction is opened here. If an update fails, the count is lost and earlier withdrawals
// stand unless the caller's own transaction undoes them.
Result<std::int64_t> audit_marketing_grounding(store::Database& connection) {
    struct Approved {
        std::string id;
        std::string worker_id;
        std::optional<std::string> current_version_id;
    };
    std::int64_t withdrawn = 0;
    for (std::string_view kind : {"artifact", "draft"}) {
        // The table name is joined into the SQL, which works because it comes from the two fixed
        // names here and never from input.
        std::string table = kind == "draft" ? "marketing_drafts" : "marketing_artifacts";
        // Either sign of approval selects a row. The update below clears both, so a withdrawn row
        // is not counted again by the next audit.
        auto statement = TRY(connection.prepare(
            "SELECT id, worker_id, current_version_id FROM " + table +
            " WHERE approved_version_id IS NOT NULL OR status='approved'"));
        // The rows are read out in full before the loop, so the updates do not change the table
        // while the query is still stepping through it.
        auto rows = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<Approved> {
            return Approved{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2))};
        }));
        for (const Approved& row : rows) {
            // The current version is judged, not the approved one. A row without a current version
            // gets "none" and loses its approval.
            nlohmann::json summary = marketing_grounding_summary(connection, kind, row.worker_id, row.current_version_id);
            // Only "supported" keeps an approval: "unknown" is withdrawn like "unsupported", so a
            // version that cannot be read or checked does not stay approved.
            if (summary["state"] == "supported")
                continue;
            TRY(store::execute(connection,
                               "UPDATE " + table +
                                   " SET status='invalidated', approved_version_id=NULL, approval_validation_json=NULL, "
                                   "updated_at=?2 WHERE id=?1",
                               row.id, store::now_ms()));
            ++withdrawn;
        }
    }
    return withdrawn;
}

}  // namespace tovik::marketing::checks
