/*
 * Decides whether a failed step run that read items from a page can be offered for another look,
 * and builds that offer. One query settles what the database rows can tell; the checks on the step
 * type, open task calls and parsed settings follow in turn, and the first that does not hold ends
 * in an empty offer instead of an error. The offer carries the step run's attempt number, so one
 * made for an earlier attempt can be told from the current one. The store is only read.
 */
#include "runs/recovery/source_read_recovery.h"

#include <nlohmann/json.hpp>

#include "browser/pane/collection_settings.h"
#include "json/parse.h"
#include "records/engine/json_forms.h"
#include "steps/step_type_table.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/url.h"
#include "task_calls/invocations/open_task_call.h"

namespace tovik::runs {

namespace {

// One row of failed_read_query. read_failed_read_row reads the columns by position, so the order
// of the query's columns and of these fields must change together.
struct FailedRead {
    std::string profile_id;
    std::string step_run_id;
    std::int64_t attempt = 0;
    std::string step_type;
    // The step run's own snapshot when it has one, else the step's present settings, else "{}".
    std::string settings;
};

Result<FailedRead> read_failed_read_row(const store::Row& row) {
    return FailedRead{TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2)), TRY(row.text(3)), TRY(row.text(4))};
}

// The run when it qualifies on its rows alone, with its one failed step run.
constexpr std::string_view failed_read_query = R"sql(
SELECT b.profile_id,sr.id,COALESCE(sr.attempt_count,0),COALESCE(sr.step_type_snapshot,s.step_type,''),
       COALESCE(sr.config_json_snapshot,s.config_json,'{}')
FROM worker_runs r
JOIN browser_runtime_state b ON b.run_id=r.id AND b.worker_id=r.worker_id
JOIN worker_step_runs sr ON sr.worker_run_id=r.id AND sr.status='failed'
LEFT JOIN worker_steps s ON s.id=sr.worker_step_id
WHERE r.id=?2 AND r.worker_id=?1 AND r.status='failed' AND r.execution_mode='live'
  AND r.id=(SELECT id FROM worker_runs WHERE worker_id=?1 AND execution_mode='live' ORDER BY started_at DESC,id DESC LIMIT 1)
  AND (SELECT COUNT(*) FROM worker_step_runs WHERE worker_run_id=r.id AND status='failed')=1
  AND NOT EXISTS(SELECT 1 FROM repeat_item_children c WHERE c.step_run_id=sr.id)
  AND NOT EXISTS(SELECT 1 FROM repeat_item_runs g WHERE g.worker_run_id=r.id AND g.status='active')
)sql";

// The first key present decides, in the order of k_read_page_address_keys. A present key that
// holds null or a number ends the search with nothing, even if a later key holds a usable address.
std::optional<std::string> saved_page_address(const nlohmann::json& settings) {
    if (!settings.is_object())
        return std::nullopt;
    for (std::string_view key : browser::k_read_page_address_keys) {
        auto found = settings.find(key);
        if (found != settings.end())
            return found->is_string() ? std::optional<std::string>(found->get<std::string>()) : std::nullopt;
    }
    return std::nullopt;
}

// Looks at the scheme alone, so a challenge page passes here; is_navigable_web_page tells it
// apart.
bool is_web_address(std::string_view address) {
    auto url = support::Url::parse(address);
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

}  // namespace

nlohmann::json serialize_reopen_run_page_request(const ReopenRunPageRequest& request) {
    return records::to_value(request);
}

bool is_navigable_web_page(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
        return false;
    std::string host = url->hostname();
    bool challenge_host = host == "google.com" || host.ends_with(".google.com") || host == "recaptcha.net" ||
                          host.ends_with(".recaptcha.net");
    // Host and path must both match, so an ordinary search page on google.com stays navigable and
    // only a path holding "recaptcha" is turned down.
    return !(challenge_host && url->pathname().find("recaptcha") != std::string::npos);
}

Result<std::optional<ReopenRunPageRequest>> find_source_read_recovery(store::Database& connection,
                                                                      std::string_view worker_id,
                                                                      std::string_view run_id) {
    auto read = TRY(store::query_row(connection, failed_read_query, read_failed_read_row, worker_id, run_id));
    if (!read || !steps::reads_items_from_page(read->step_type))
        return std::optional<ReopenRunPageRequest>{};
    if (TRY(task_calls::find_open_task_call_for_run(connection, run_id)))
        return std::optional<ReopenRunPageRequest>{};
    // Settings that do not parse count as an empty object, which has no address and so leads to no
    // offer rather than a failure.
    auto parsed = json::parse(read->settings);
    nlohmann::json settings = parsed ? std::move(*parsed) : nlohmann::json::object();
    // A brief key that holds null counts as absent.
    if (settings.is_object() && settings.contains(browser::article_brief.key) &&
        !settings[browser::article_brief.key].is_null())
        return std::optional<ReopenRunPageRequest>{};
    auto address = saved_page_address(settings);
    // A challenge page still gets an offer, with the last field false: it can be reviewed but not
    // reopened.
    if (!address || !is_web_address(*address))
        return std::optional<ReopenRunPageRequest>{};
    return std::optional<ReopenRunPageRequest>(ReopenRunPageRequest{
        read->profile_id, std::string(run_id), read->step_run_id, read->attempt, *address,
        is_navigable_web_page(*address)});
}

}  // namespace tovik::runs
