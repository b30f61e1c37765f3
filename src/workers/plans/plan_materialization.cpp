#include "workers/plans/plan_materialization.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_target.h"
#include "browser/pane/collection_settings.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/statement.h"
#include "support/text.h"
#include "support/url.h"
#include "workers/plans/action_identities.h"
#include "workers/editor/custom_nodes.h"
#include "workers/plans/lever_boards.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

constexpr auto member_of = &json::object_member;

// Sets a key of settings that the store should always hold as an object; a stored value
// that is valid JSON but no object is replaced by one (the system's own writers store
// only objects).
void set_setting(nlohmann::json& settings, const std::string& key, const nlohmann::json& value) {
    if (!settings.is_object())
        settings = nlohmann::json::object();
    settings[key] = value;
}

// Plan step id -> the board address that its connected search step opens, for extract
// steps that read Lever postings.
std::map<std::string, std::string> collect_lever_source_urls(const records::ResponsibilityPlanDefinition& plan) {
    std::map<std::string, std::string> sources;
    for (const records::ResponsibilityPlanStep& step : plan.steps) {
        if (step.display_type != records::step_types::extract || !member_of(step.configuration, "leverJobRole"))
            continue;
        for (const records::ResponsibilityNodeConnection& connection : plan.connections) {
            if (connection.to_step_id != step.id || connection.input_key != "web_page")
                continue;
            auto source = std::find_if(plan.steps.begin(), plan.steps.end(), [&](const auto& candidate) {
                return candidate.id == connection.from_step_id &&
                       candidate.display_type == records::step_types::search_collect;
            });
            if (source == plan.steps.end())
                continue;
            if (const nlohmann::json* url = member_of(source->configuration, "sourceUrl"); url && url->is_string())
                sources[step.id] = url->get<std::string>();
        }
    }
    return sources;
}

const nlohmann::json* function_type_of(const records::ResponsibilityPlanStep& step) {
    return member_of(step.configuration, "functionType");
}

// The address a step opens: a source step's `sourceUrl`, an "Open a page" action's `url`;
// none for a step that opens no page or has no address.
std::optional<std::string> opened_address(const records::ResponsibilityPlanStep& step) {
    const nlohmann::json* address = nullptr;
    if (step.display_type == records::step_types::search_collect) {
        address = member_of(step.configuration, "sourceUrl");
    } else if (step.display_type == records::step_types::custom_action) {
        const nlohmann::json* function = function_type_of(step);
        const nlohmann::json* config = member_of(step.configuration, "functionConfig");
        if (function && function->is_string() &&
            function->get_ref<const std::string&>() == records::step_types::open_page.id() && config)
            address = member_of(*config, "url");
    }
    if (!address || !address->is_string() || support::is_blank(address->get_ref<const std::string&>()))
        return std::nullopt;
    return address->get<std::string>();
}

// Whether two addresses name the same page, as a reader's source page check compares them
// (the fragment left out).
bool same_page(std::string_view left, std::string_view right) {
    auto page = [](std::string_view text) -> std::string {
        auto url = support::Url::parse(text);
        if (!url)
            return std::string(text);
        std::string href = url->href();
        return href.substr(0, href.find('#'));
    };
    return left == right || page(left) == page(right);
}

// The pages readers may follow: the addresses the steps of the edited version opened, and
// per reader the address it reads now.
struct ReadPages {
    std::vector<std::string> opened_before;
    std::map<std::string, std::string> now;  // plan step id -> the address it reads
};

// Walks the page connections from every opening step of `plan` to the steps that read its
// page, through the steps that hand the page on, up to a step that opens a page of its
// own: each such reader reads the opener's address. A reader bridged to another opener (its
// own opener switched off) reads that opener's page, as a reader of an opener whose
// address changed reads the new one.
ReadPages collect_read_pages(const records::ResponsibilityPlanDefinition& plan,
                             const std::unordered_map<std::string_view, const records::ResponsibilityPlanStep*>& previous_steps) {
    ReadPages pages;
    for (const auto& [id, step] : previous_steps)
        if (auto address = opened_address(*step))
            pages.opened_before.push_back(std::move(*address));
    for (const records::ResponsibilityPlanStep& opener : plan.steps) {
        auto now = opened_address(opener);
        if (!now)
            continue;
        std::vector<std::string_view> pending{opener.id};
        std::unordered_set<std::string_view> seen{opener.id};
        while (!pending.empty()) {
            std::string_view from = pending.back();
            pending.pop_back();
            for (const records::ResponsibilityNodeConnection& connection : plan.connections) {
                if (connection.from_step_id != from || connection.output_key != "web_page" ||
                    !seen.insert(connection.to_step_id).second)
                    continue;
                auto reader = std::ranges::find(plan.steps, connection.to_step_id, &records::ResponsibilityPlanStep::id);
                if (reader == plan.steps.end() || opened_address(*reader))
                    continue;
                pages.now[reader->id] = *now;
                pending.push_back(reader->id);
            }
        }
    }
    return pages;
}

// Points the expected source page of `settings` at `now`, the page its step reads, when it
// named a page that a step of the edited version opened (another opener's, or this one's
// old address). An expected page that no step opens (one a click leads to) stays.
void follow_read_page(nlohmann::json& settings, const std::string& now, std::span<const std::string> opened_before) {
    const nlohmann::json* expected = member_of(settings, browser::expected_page_url.key);
    if (!expected || !expected->is_string())
        return;
    const std::string& page = expected->get_ref<const std::string&>();
    if (same_page(page, now) ||
        std::ranges::none_of(opened_before, [&](const std::string& before) { return same_page(page, before); }))
        return;
    settings[std::string(browser::expected_page_url.key)] = now;
}

class Materializer {
public:
    Materializer(store::Database& connection, std::string_view worker_id, records::ResponsibilityPlanDefinition& plan,
                 std::span<const records::ResponsibilityPlanStep> previous_steps)
        : m_connection(connection), m_worker_id(worker_id), m_plan(plan) {
        for (const records::ResponsibilityPlanStep& step : previous_steps)
            m_previous.emplace(step.id, &step);
    }

    Result<> run() {
        std::vector<records::WorkerStep> existing = TRY(load_worker_steps(m_connection, m_worker_id));
        m_now = store::now_ms();
        m_lever_sources = collect_lever_source_urls(m_plan);
        m_read_pages = collect_read_pages(m_plan, m_previous);
        for (records::ResponsibilityPlanStep& step : m_plan.steps) {
            // A custom action's settings are the plan's own, so they follow there.
            if (auto read = m_read_pages.now.find(step.id);
                read != m_read_pages.now.end() && step.display_type == records::step_types::custom_action)
                if (auto config = step.configuration.find("functionConfig");
                    config != step.configuration.end() && config->is_object())
                    follow_read_page(*config, read->second, m_read_pages.opened_before);
            TRY(create_owned_action(step));
            for (const std::string& action_id : step.worker_step_ids)
                TRY(push_down(step, action_id));
        }

        std::unordered_set<std::string> owned;
        for (const records::ResponsibilityPlanStep& step : m_plan.steps)
            owned.insert(step.worker_step_ids.begin(), step.worker_step_ids.end());
        for (const records::WorkerStep& action : existing) {
            if (owned.contains(action.id))
                continue;
            auto off = TRY(m_connection.prepare("UPDATE worker_steps SET is_enabled=0,updated_at=?2 WHERE id=?1"));
            TRY(off.bind_all(action.id, m_now));
            TRY(off.run());
        }

        TRY(renumber());
        if (m_plan.template_id == "marketing-assistant")
            return {};
        std::vector<records::WorkerStep> actions = TRY(load_worker_steps(m_connection, m_worker_id));
        return validate_plan_action_identities(m_plan, actions);
    }

private:
    Result<std::string> insert_action(std::string_view step_type, std::string_view label,
                                      const nlohmann::json& settings, bool enabled) {
        std::string id = store::new_id("step");
        auto insert = TRY(m_connection.prepare(
            "INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,created_at,"
            "updated_at) VALUES(?1,?2,(SELECT COALESCE(MAX(position),-1)+1 FROM worker_steps WHERE worker_id=?2),?3,"
            "?4,?5,?6,?7,?7)"));
        TRY(insert.bind_all(id, m_worker_id, step_type, label, json::to_text(settings), enabled, m_now));
        TRY(insert.run());
        return id;
    }

    Result<> create_owned_action(records::ResponsibilityPlanStep& step) {
        if (step.display_type == records::step_types::custom_action) {
            const nlohmann::json* function_type = member_of(step.configuration, "functionType");
            if (!function_type || !function_type->is_string())
                return fail("Choose a supported function for the custom node");
            TRY(validate_custom_node_config(step));
            if (step.worker_step_ids.empty()) {
                const nlohmann::json* function_config = member_of(step.configuration, "functionConfig");
                step.worker_step_ids.push_back(TRY(insert_action(
                    function_type->get_ref<const std::string&>(), step.title,
                    function_config ? *function_config : nlohmann::json::object(), step.enabled)));
            }
            return {};
        }
        if (!step.worker_step_ids.empty())
            return {};
        if (is_single_action_step_type(step.display_type))
            step.worker_step_ids.push_back(
                TRY(insert_action(step.display_type, step.title, step.configuration, step.enabled)));
        else if (step.display_type == records::step_types::capture_record)
            step.worker_step_ids.push_back(
                TRY(insert_action(records::step_types::capture_screenshot.id(), "Save a visual record",
                                  nlohmann::json::object(), step.enabled)));
        return {};
    }

    Result<nlohmann::json> current_settings(const std::string& action_id) {
        auto read = TRY(m_connection.prepare("SELECT config_json FROM worker_steps WHERE id=?1 AND worker_id=?2"));
        TRY(read.bind_all(action_id, m_worker_id));
        if (!TRY(read.step()))
            return nlohmann::json::object();
        std::optional<std::string> text = TRY(read.row().optional_text(0));
        if (!text)
            return nlohmann::json::object();
        auto parsed = json::parse(*text);
        return parsed ? std::move(*parsed) : nlohmann::json::object();
    }

    // Whether the step's title names its actions: it does for a step that is new to the plan,
    // that the user renamed, or whose type changed. An untouched title keeps the name the
    // action already has, which may be one the user gave it in the task editor.
    bool title_names_actions(const records::ResponsibilityPlanStep& step) const {
        auto found = m_previous.find(step.id);
        if (found == m_previous.end())
            return true;
        const records::ResponsibilityPlanStep& before = *found->second;
        const nlohmann::json* function_before = function_type_of(before);
        const nlohmann::json* function_now = function_type_of(step);
        bool same_function = function_before && function_now ? *function_before == *function_now
                                                              : function_before == function_now;
        return before.title != step.title || before.display_type != step.display_type || !same_function;
    }

    Result<> set_type_and_label(const std::string& action_id, std::string_view step_type,
                                const records::ResponsibilityPlanStep& step) {
        std::optional<std::string_view> label;
        if (title_names_actions(step))
            label = step.title;
        auto update = TRY(m_connection.prepare(
            "UPDATE worker_steps SET step_type=?2,label=COALESCE(?3,label) WHERE id=?1 AND worker_id=?4"));
        TRY(update.bind_all(action_id, step_type, label, m_worker_id));
        return update.run();
    }

    Result<> apply_source_address(const records::ResponsibilityPlanStep& step, nlohmann::json& settings) {
        const nlohmann::json* source_url = member_of(step.configuration, "sourceUrl");
        if (!source_url || !source_url->is_string())
            return {};
        const std::string& address = source_url->get_ref<const std::string&>();
        if (support::trim_white_space(address).empty())
            return {};
        auto url = support::Url::parse(address);
        if (!url)
            return fail("Enter a complete website address beginning with http:// or https://");
        if (url->scheme() != "http" && url->scheme() != "https")
            return fail("Only http and https websites are supported");
        const nlohmann::json* top_url = member_of(settings, "url");
        nlohmann::json top = top_url ? *top_url : nlohmann::json(nullptr);
        bool had_url = top_url != nullptr;
        if (const nlohmann::json* source = member_of(settings, "source")) {
            if (const nlohmann::json* inner = member_of(*source, "url"); inner && inner->is_string() && *inner == top)
                settings["source"]["url"] = address;
        }
        if (had_url)
            settings["url"] = address;
        return {};
    }

    Result<> apply_reading_settings(const records::ResponsibilityPlanStep& step, nlohmann::json& settings) {
        if (member_of(settings, "leverJobRole")) {
            if (auto source = m_lever_sources.find(step.id); source != m_lever_sources.end()) {
                auto board = normalize_lever_board_url(source->second);
                if (!board)
                    return fail("Choose an HTTPS Lever employer board for this posting reader.");
                settings["expectedPageUrl"] = *board;
            }
            if (const nlohmann::json* role = member_of(step.configuration, "leverJobRole"); role && role->is_string())
                settings["leverJobRole"] = *role;
        }
        for (const records::StepSetting* setting :
             {&browser::ready_selector, &browser::empty_state_selector, &browser::collection_timeout_ms,
              &browser::capture_context, &browser::context_selector})
            if (const nlohmann::json* value = member_of(step.configuration, setting->key))
                set_setting(settings, std::string(setting->key), *value);
        if (const nlohmann::json* max_items = member_of(step.configuration, "maxItems");
            max_items && max_items->is_number_integer()) {
            bool in_range = max_items->is_number_unsigned()
                                ? max_items->get<uint64_t>() >= 1 && max_items->get<uint64_t>() <= 200
                                : max_items->get<int64_t>() >= 1 && max_items->get<int64_t>() <= 200;
            if (!in_range)
                return fail("Choose between 1 and 200 items per check");
            set_setting(settings, "maxItems", *max_items);
            m_summary_override = "Up to " + max_items->dump() + " items";
        }
        return {};
    }

    Result<> push_down(records::ResponsibilityPlanStep& step, const std::string& action_id) {
        nlohmann::json settings = TRY(current_settings(action_id));
        if (step.display_type == records::step_types::custom_action) {
            const nlohmann::json* function_config = member_of(step.configuration, "functionConfig");
            settings = function_config ? *function_config : nlohmann::json::object();
            TRY(set_type_and_label(action_id, step.configuration.at("functionType").get<std::string>(), step));
        } else if (is_single_action_step_type(step.display_type)) {
            settings = step.configuration;
            TRY(set_type_and_label(action_id, step.display_type, step));
        } else if (step.display_type == records::step_types::search_collect) {
            TRY(apply_source_address(step, settings));
        } else if (step.display_type == records::step_types::extract) {
            m_summary_override.reset();
            TRY(apply_reading_settings(step, settings));
            if (m_summary_override)
                step.configuration_summary = *m_summary_override;
        }

        if (const nlohmann::json* target = member_of(step.configuration, "browserTarget")) {
            TRY(browser::check_browser_target(*target));
            auto type = TRY(m_connection.prepare("SELECT step_type FROM worker_steps WHERE id=?1 AND worker_id=?2"));
            TRY(type.bind_all(action_id, m_worker_id));
            if (!TRY(type.step()))
                return fail("Query returned no rows");
            std::string action_type = TRY(type.row().text(0));
            if (!records::takes_browser_target(action_type))
                return fail("This action cannot use a selected browser target.");
            TRY(browser::normalize_action_target_settings(settings, *target));
        }
        for (const char* key : {"onFailure", "retryMaximumAttempts"})
            if (const nlohmann::json* value = member_of(step.configuration, key))
                set_setting(settings, key, *value);
        if (auto read = m_read_pages.now.find(step.id); read != m_read_pages.now.end() && settings.is_object())
            follow_read_page(settings, read->second, m_read_pages.opened_before);

        auto update = TRY(m_connection.prepare(
            "UPDATE worker_steps SET config_json=?2,is_enabled=?3,updated_at=?4 WHERE id=?1 AND worker_id=?5"));
        TRY(update.bind_all(action_id, json::to_text(settings), step.enabled, m_now, m_worker_id));
        return update.run();
    }

    // Two passes: every row first moves above all old positions, so the final numbering
    // never meets another row's position on the way.
    Result<> renumber() {
        std::vector<std::string> order;
        for (bool enabled : {true, false})
            for (const records::ResponsibilityPlanStep& step : m_plan.steps)
                if (step.enabled == enabled)
                    order.insert(order.end(), step.worker_step_ids.begin(), step.worker_step_ids.end());
        std::vector<records::WorkerStep> rows = TRY(load_worker_steps(m_connection, m_worker_id));
        append_unlisted_step_ids(order, rows, order);
        int64_t highest = 0;
        bool any = !rows.empty();
        for (const records::WorkerStep& row : rows)
            highest = std::max(highest, row.position);
        int64_t base = any ? highest + 1 : 0;

        auto lift = TRY(m_connection.prepare("UPDATE worker_steps SET position=?3 WHERE id=?1 AND worker_id=?2"));
        for (size_t index = 0; index < order.size(); ++index) {
            lift.reset();
            TRY(lift.bind_all(order[index], m_worker_id, base + static_cast<int64_t>(index)));
            TRY(lift.run());
        }
        auto place = TRY(m_connection.prepare("UPDATE worker_steps SET position=?2 WHERE id=?1 AND worker_id=?3"));
        for (size_t index = 0; index < order.size(); ++index) {
            place.reset();
            TRY(place.bind_all(order[index], static_cast<int64_t>(index), m_worker_id));
            TRY(place.run());
        }
        return {};
    }

    store::Database& m_connection;
    std::string_view m_worker_id;
    records::ResponsibilityPlanDefinition& m_plan;
    int64_t m_now = 0;
    std::map<std::string, std::string> m_lever_sources;
    ReadPages m_read_pages;
    std::optional<std::string> m_summary_override;
    std::unordered_map<std::string_view, const records::ResponsibilityPlanStep*> m_previous;
};

}  // namespace

void append_unlisted_step_ids(std::vector<std::string>& ids, std::span<const records::WorkerStep> actions,
                              const std::vector<std::string>& listed) {
    std::unordered_set<std::string> seen(listed.begin(), listed.end());
    for (const records::WorkerStep& action : actions)
        if (!seen.contains(action.id))
            ids.push_back(action.id);
}

Result<> materialize_plan_steps(store::Database& connection, std::string_view worker_id,
                                records::ResponsibilityPlanDefinition& plan,
                                std::span<const records::ResponsibilityPlanStep> previous_steps) {
    return Materializer(connection, worker_id, plan, previous_steps).run();
}

}  // namespace tovik::workers
