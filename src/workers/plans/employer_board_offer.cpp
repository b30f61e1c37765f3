/*
 * Matches runs of four worker steps against the exact settings of an older board setup and turns
 * the matches into an upgrade offer. The small readers below each take one step's settings and
 * give a value only when they fit, so altered reader or filter settings give no offer.
 * match_employer_board_steps joins them with the plan's nodes and connections;
 * employer_board_upgrade_offer slides it over the steps, asks the database whether something
 * blocks the offer and adds a digest that upgrade_employer_boards compares later.
 */
#include "workers/plans/employer_board_offer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_equality.h"
#include "records/engine/json_forms.h"
#include "records/workers/step_type.h"
#include "store/sqlite/query.h"
#include "support/crypto.h"
#include "support/text.h"
#include "workers/plans/lever_boards.h"

namespace tovik::workers {

namespace {

using Json = nlohmann::json;

// Settings that do not read as a JSON object count as an empty object, so they match nothing.
Json settings_of(const records::WorkerStep& step) {
    auto parsed = json::parse(step.config_json);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

const Json* member(const Json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool is_text(const Json* value) { return value && value->is_string(); }
bool is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

// Takes the step's own address and the one in its `source` object, and accepts them only if both
// normalize to the same board. Comparing the optionals also rejects a source that does not
// normalize, since `page` is known to hold a value by then.
std::optional<std::string> board_url(const Json& settings) {
    const Json* url = member(settings, "url");
    const Json* source = member(settings, "source");
    if (!is_text(url) || !source || !source->is_object() || !is_text(member(*source, "url")))
        return std::nullopt;
    auto page = normalize_lever_board_url(url->get_ref<const std::string&>());
    auto origin = normalize_lever_board_url(member(*source, "url")->get_ref<const std::string&>());
    if (!page || page != origin)
        return std::nullopt;
    return page;
}

// The exact settings of the older link reader; its limit.
std::optional<uint64_t> reader_limit(const Json& settings) {
    const Json* limit = member(settings, "maxItems");
    // Four members in all, together with the four named ones being present, rules out any extra
    // setting. The limit must be a whole number from 1 to 200: 200 passes, 0 and 201 do not.
    if (settings.size() != 4 || !limit || !limit->is_number_integer())
        return std::nullopt;
    const auto value = limit->get<int64_t>();
    const Json* selector = member(settings, "selector");
    if (value < 1 || value > 200 || !is_text(selector) || *selector != "a[href]" ||
        !is_true(member(settings, "canonicalize")) || !is_true(member(settings, "captureContext")))
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

// One word: no white space anywhere, and at least one letter or digit.
bool is_single_word(const std::string& value) {
    // Works on code points so that white space and letters outside ASCII are judged as whole
    // characters. "C++" passes, "data entry" fails on the space and "--" has no letter or digit.
    const std::u32string code_points = support::decode_utf8(value);
    return !code_points.empty() && std::ranges::none_of(code_points, support::is_white_space) &&
           std::ranges::any_of(code_points, support::is_alphanumeric);
}

// The title words of the older filter joined by single spaces.
std::optional<std::string> filter_role(const Json& settings) {
    const Json* rules = member(settings, "rules");
    const Json* mode = member(settings, "matchMode");
    if (settings.size() != 2 || !rules || !rules->is_array() || rules->empty() || !is_text(mode) || *mode != "all")
        return std::nullopt;
    std::string role;
    // Each rule must hold exactly a title field, the phrase operator and one word. Rules for
    // "senior" and "nurse" give "senior nurse"; because no word contains a space, the joined text
    // still shows where each rule ended.
    for (const Json& rule : *rules) {
        if (!rule.is_object() || rule.size() != 3)
            return std::nullopt;
        const Json* field = member(rule, "field");
        const Json* op = member(rule, "operator");
        const Json* value = member(rule, "value");
        if (!is_text(field) || *field != "title" || !is_text(op) || *op != "contains_phrase" || !is_text(value) ||
            !is_single_word(value->get_ref<const std::string&>()))
            return std::nullopt;
        if (!role.empty())
            role += ' ';
        role += value->get_ref<const std::string&>();
    }
    return role;
}

// Finds the first enabled node whose only action is `step`. The filter passes its settings and
// must match them in full; the reader passes null, so its node's settings are not compared. The
// pointer refers into `plan`.
const records::ResponsibilityPlanStep* node_of(const records::ResponsibilityPlanDefinition& plan,
                                               std::string_view display_type, const records::WorkerStep& step,
                                               const Json* settings) {
    for (const records::ResponsibilityPlanStep& node : plan.steps) {
        if (node.display_type == display_type && node.enabled && node.configuration.is_object() &&
            node.worker_step_ids.size() == 1 && node.worker_step_ids.front() == step.id &&
            (!settings || json::values_equal(node.configuration, *settings)))
            return &node;
    }
    return nullptr;
}

bool fed_only_by_reader(const records::ResponsibilityPlanDefinition& plan, std::string_view reader,
                        std::string_view filter) {
    const records::ResponsibilityNodeConnection* incoming = nullptr;
    for (const records::ResponsibilityNodeConnection& connection : plan.connections) {
        if (connection.to_step_id != filter)
            continue;
        // A second connection into the filter ends the match, wherever it comes from: the upgrade
        // removes the filter along with everything that feeds it.
        if (incoming)
            return false;
        incoming = &connection;
    }
    return incoming && incoming->from_step_id == reader && incoming->output_key == "items" &&
           incoming->input_key == "items";
}

// A marketplace installation, a draft or a live run each make the offer wait.
constexpr std::string_view k_offer_blocked =
    "SELECT EXISTS(SELECT 1 FROM marketplace_effective_installations WHERE worker_id=?1) "
    "OR EXISTS(SELECT 1 FROM responsibility_plan_versions WHERE worker_id=?1 AND status='draft') "
    "OR EXISTS(SELECT 1 FROM worker_runs WHERE worker_id=?1 AND status IN "
    "('running','paused','waiting','approval_required'))";

}  // namespace

std::optional<records::EmployerBoardUpgradeEntry> match_employer_board_steps(
    std::span<const records::WorkerStep, 4> steps, const records::ResponsibilityPlanDefinition& plan) {
    namespace types = records::step_types;
    const records::WorkerStep& open = steps[0];
    const records::WorkerStep& reader = steps[2];
    const records::WorkerStep& filter = steps[3];
    // The wait step is checked for type and enabled state only; its settings play no part.
    if (open.step_type != types::open_page || steps[1].step_type != types::wait ||
        reader.step_type != types::extract_links || filter.step_type != types::filter_items ||
        !std::ranges::all_of(steps, &records::WorkerStep::is_enabled))
        return std::nullopt;
    auto url = board_url(settings_of(open));
    auto limit = reader_limit(settings_of(reader));
    // Kept in a variable because node_of receives its address below.
    const Json filter_settings = settings_of(filter);
    auto role = filter_role(filter_settings);
    if (!url || !limit || !role)
        return std::nullopt;
    const auto* reader_node = node_of(plan, "extract", reader, nullptr);
    const auto* filter_node = node_of(plan, "filter_items", filter, &filter_settings);
    if (!reader_node || !filter_node || !fed_only_by_reader(plan, reader_node->id, filter_node->id))
        return std::nullopt;
    return records::EmployerBoardUpgradeEntry{*url, *role, *limit, reader.id, filter.id, reader_node->id,
                                              filter_node->id};
}

Result<std::optional<records::EmployerBoardUpgrade>> employer_board_upgrade_offer(
    store::Database& connection, const records::Worker& worker, const records::ResponsibilityPlanVersion& active,
    std::span<const records::WorkerStep> steps) {
    if (worker.template_id != "job-application-assistant" ||
        (active.source != "job_scope_repair" && active.source != "legacy_adapter"))
        return std::nullopt;
    std::vector<records::EmployerBoardUpgradeEntry> boards;
    // Adding 4 on the left keeps the unsigned arithmetic from wrapping with fewer than four steps.
    // Matches cannot overlap, since a match starts with an open-page step and none of its other
    // three places accepts that type.
    for (size_t first = 0; first + 4 <= steps.size(); ++first)
        if (auto board = match_employer_board_steps(steps.subspan(first).first<4>(), active.plan))
            boards.push_back(std::move(*board));
    if (boards.empty() || TRY(store::query_bool(connection, k_offer_blocked, worker.id)))
        return std::nullopt;
    // The text must be built before `boards` is moved into the result below. A changed reader
    // limit, say from 50 to 60, alters both the steps and the boards, and so the digest.
    const std::string digest_text = "[" + records::write_text(active.id) + "," +
                                    records::write_text(std::vector(steps.begin(), steps.end())) + "," +
                                    records::write_text(boards) + "]";
    return records::EmployerBoardUpgrade{std::move(boards), support::sha256_hex(digest_text)};
}

}  // namespace tovik::workers
