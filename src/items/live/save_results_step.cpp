/*
 * Turns the step's input into findings, stores those not stored before and ends the step run with
 * a receipt of the counts. For each candidate, identity_text says what makes it the same finding,
 * a hash of that text with the task's id is its fingerprint, a repeat within the input is dropped,
 * already_saved looks in the store, and insert_result writes what is left. SaveKinds, read once
 * from the settings, decides which identity and which lookup apply. A dry run takes the same path
 * but inserts no result.
 */
#include "items/live/save_results_step.h"

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/operations/item_lists.h"
#include "items/live/item_provenance.h"
#include "items/live/save_result_settings.h"
#include "items/listings/listing_key.h"
#include "items/listings/listing_title.h"
#include "items/listings/reddit_thread_address.h"
#include "items/listings/rental_terms.h"
#include "items/live/save_candidates.h"
#include "items/operations/setting_values.h"
#include "items/live/website_monitor.h"
#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "run_records/step_run_transitions.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::items {
namespace {

// These bound the news matches listed in the receipt, not what is saved: past 40 matches no more
// are listed, a longer title is cut, and a longer address leaves its match out.
constexpr size_t k_news_match_limit = 40;
constexpr size_t k_news_title_characters = 300;
constexpr size_t k_news_address_bytes = 4096;

using json::is_json_text;
using json::member_or_null;

std::string first_characters(std::string_view text, size_t count) {
    std::u32string decoded = support::decode_utf8(text);
    if (decoded.size() <= count)
        return std::string(text);
    return support::encode_utf8(std::u32string_view(decoded).substr(0, count));
}

// The result kinds exclude one another, as each tests the same setting for a different value. The
// monitor is filled independently of them, and identity_text and already_saved look at it first.
struct SaveKinds {
    bool news_edition = false;
    bool reddit = false;
    bool listing_site = false;
    bool rental = false;
    bool plain_links = false;  // no result kind: links saved by a monitor count
    std::optional<MonitorMode> monitor;

    bool verified_link_needed() const { return reddit || listing_site; }
};

SaveKinds save_kinds(const nlohmann::json& settings, std::optional<MonitorMode> monitor) {
    const nlohmann::json& kind = member_or_null(settings, save_result_kind.key);
    const nlohmann::json& label = member_or_null(settings, save_result_source_label.key);
    SaveKinds kinds;
    kinds.news_edition = is_json_text(kind, "news_story") && is_json_text(member_or_null(member_or_null(settings, save_result_criteria.key), "edition"), "combined");
    kinds.reddit = is_json_text(kind, "reddit_post");
    kinds.listing_site = is_json_text(kind, "marketplace_match") && label.is_string() &&
                         is_listing_site_label(label.get_ref<const std::string&>());
    kinds.rental = is_json_text(kind, "rental_listing");
    kinds.plain_links = kind.is_null();
    kinds.monitor = monitor;
    return kinds;
}

nlohmann::json base_metadata(const nlohmann::json& settings) {
    nlohmann::json base = {{"executionMode", "live"}, {"deduplicated", true}};
    for (const records::StepSetting* setting :
         {&save_result_kind, &save_result_source_label, &save_result_source_index, &save_result_criteria})
        base[std::string(setting->key)] = member_or_null(settings, setting->key);
    return base;
}

// The mark comes from make_save_candidate and means the address is the page the item was seen on,
// which several items can share, so it cannot identify the item.
bool is_observed(const SaveCandidate& candidate) {
    return is_json_text(member_or_null(candidate.metadata, "sourceUrlKind"), "observed_page");
}

bool has_item_entry(const SaveCandidate& candidate) {
    return candidate.metadata.is_object() && candidate.metadata.contains("item");
}

// The content, item and title of a candidate (and its link when `with_link`), as the
// identity of a finding without a usable link.
std::string described_identity(const SaveCandidate& candidate, const std::string& raw_title, bool with_link) {
    nlohmann::json described = {{"content", candidate.content},
                                {"item", member_or_null(candidate.metadata, "item")},
                                {"title", raw_title}};
    if (with_link)
        described["sourceUrl"] = candidate.source_url ? nlohmann::json(*candidate.source_url) : nlohmann::json();
    return json::to_text(described);
}

// Returns the text that decides whether two candidates are the same finding. The order matters: a
// monitor overrides the result kind, and kinds that need a verified link come before the general
// fallbacks. Fingerprints are hashed from these texts, so with a changed form, results already
// stored would no longer match by fingerprint.
Result<std::string> identity_text(const SaveCandidate& candidate, const std::string& raw_title,
                                  const SaveKinds& kinds, const SaveStep& step) {
    bool observed = is_observed(candidate);
    // The refusals here also serve already_saved, which reads both addresses of a monitored
    // candidate without testing them again.
    if (kinds.monitor) {
        if (!candidate.source_page_url)
            return fail("The monitor needs links collected from one identifiable page. Review the source step.");
        if (!candidate.source_url || observed)
            return fail("The monitor needs a collected link for each finding.");
        // The item's own title is tested, since the candidate's title may be a fallback such as
        // "Saved finding" that was not visible on the page.
        const nlohmann::json& title = member_or_null(member_or_null(candidate.metadata, "item"), "title");
        if (!title.is_string() || support::trim_white_space(title.get_ref<const std::string&>()).empty())
            return fail("The monitor needs the visible title of each collected link.");
        // The run and step run are part of the text, so a link found again in a later run gets a
        // new fingerprint and only repeats within this step run collapse. The title is left out,
        // so one link under two titles counts once. Whether the link was handled before is for
        // observe_monitored_link to say.
        return json::to_text(nlohmann::json::array(
            {"monitor", step.run_id, step.step_run_id, *candidate.source_page_url, *candidate.source_url}));
    }
    // An observed page is refused like a missing address, as it is not the listing's own. The key
    // replaces the address, so two addresses with the same key count as one listing.
    if (kinds.listing_site) {
        std::optional<std::string> key;
        if (candidate.source_url && !observed)
            key = listing_key_from_url(*candidate.source_url);
        if (!key)
            return fail("This Craigslist result has no verified listing link. Review the collection step or create a "
                        "Zerezedaved Arazi task using your regional Craigslist address.");
        return *key;
    }
    if (kinds.reddit) {
        std::optional<std::string> post;
        if (candidate.source_url && !observed)
            post = parse_reddit_thread_address(*candidate.source_url);
        if (!post)
            return fail("A Reddit finding needs its own verified post permalink. Review the collection step and retry.");
        return *post;
    }
    // Several items can share the observed page, so the address alone would merge them; content,
    // item and title keep them apart.
    if (observed)
        return "observed-item:" + described_identity(candidate, raw_title, true);
    if (candidate.source_url && !candidate.source_url->empty())
        return *candidate.source_url;
    return "item:" + described_identity(candidate, raw_title, false);
}

// The metadata stored with a new result: the base metadata with the candidate's entries
// over it, except nulls and a `match` that holds nothing.
nlohmann::json merged_metadata(const nlohmann::json& base, const nlohmann::json& metadata) {
    // Candidate entries replace base ones of the same key, while a null entry leaves the base
    // value standing.
    nlohmann::json merged = base;
    if (!metadata.is_object())
        return merged;
    for (const auto& [key, value] : metadata.items()) {
        if (value.is_null())
            continue;
        if (key == "match") {
            bool holds_something = false;
            if (value.is_object())
                for (const auto& member : value)
                    holds_something = holds_something || !member.is_null();
            if (!holds_something)
                continue;
        }
        merged[key] = value;
    }
    return merged;
}

std::optional<nlohmann::json> first_usable_excerpt(const nlohmann::json& item) {
    const nlohmann::json& brief = member_or_null(item, "articleBrief");
    const nlohmann::json& version = member_or_null(brief, "version");
    if (!version.is_number_integer() || version.get<std::int64_t>() != 1)
        return std::nullopt;
    const nlohmann::json& excerpts = member_or_null(brief, "excerpts");
    if (!excerpts.is_array() || excerpts.empty())
        return std::nullopt;
    const nlohmann::json& paragraph = member_or_null(excerpts.front(), "paragraph");
    const nlohmann::json& text = member_or_null(excerpts.front(), "text");
    if (!paragraph.is_number_integer() || paragraph.get<std::int64_t>() < 1 || paragraph.get<std::int64_t>() > 200 ||
        !text.is_string() || !is_usable_excerpt_text(text.get_ref<const std::string&>()))
        return std::nullopt;
    return nlohmann::json{{"paragraph", paragraph}, {"text", text}};
}

// Builds the receipt's entry for one news finding. It needs the finding's own link and the index
// page address in its item; without them, or with an address over the byte limit, the finding is
// still counted but not listed.
std::optional<nlohmann::json> news_match(const SaveCandidate& candidate, const std::string& raw_title,
                                         const nlohmann::json& settings, SaveMode mode, bool already_saved) {
    const nlohmann::json& item = member_or_null(candidate.metadata, "item");
    const nlohmann::json& index_url = member_or_null(item, "sourcePageUrl");
    if (is_observed(candidate) || !candidate.source_url || !index_url.is_string() ||
        candidate.source_url->size() > k_news_address_bytes ||
        index_url.get_ref<const std::string&>().size() > k_news_address_bytes)
        return std::nullopt;
    nlohmann::json match = {{"title", first_characters(raw_title, k_news_title_characters)},
                            {"url", *candidate.source_url},
                            {"indexUrl", index_url}};
    if (mode == SaveMode::persist)
        match["saveState"] = already_saved ? "already_saved" : "saved";
    if (is_json_text(member_or_null(member_or_null(settings, save_result_criteria.key), "basis"), "article_excerpts"))
        if (auto excerpt = first_usable_excerpt(item))
            match["excerpt"] = std::move(*excerpt);
    return match;
}

// No input and an empty list differ: the first yields one finding made from the settings, the
// second yields no candidates and so a receipt with zero counts.
Result<std::vector<SaveCandidate>> candidates_of_input(store::Database& connection, const RunStepServices& services,
                                                   const SaveStep& step, const nlohmann::json& settings,
                                                   SaveMode mode) {
    std::optional<nlohmann::json> input;
    // Recorded connections decide alone: if they give no input, the preceding steps are not asked
    // and the settings supply the finding. Only a dry run may take the output of an earlier run.
    if (TRY(services.has_input_connections(connection, step.run_id, step.step_run_id)))
        input = TRY(services.resolve_connected_step_inputs(connection, step.run_id, step.step_run_id, "items",
                                                           mode == SaveMode::dry_run));
    else
        input = TRY(services.load_preceding_step_items(connection, step.run_id, step.step_run_id));

    std::vector<SaveCandidate> candidates;
    if (!input) {
        SaveCandidate single;
        const std::string* title = text_setting(settings, "title");
        const std::string* content = text_setting(settings, "content");
        const std::string* source_url = text_setting(settings, "sourceUrl");
        single.title = title ? *title : "Saved result";
        single.content = content ? *content : "";
        if (source_url)
            single.source_url = *source_url;
        candidates.push_back(std::move(single));
        return candidates;
    }
    // Must come before the next line, which moves the input away.
    std::vector<ItemProvenance> provenance = read_item_provenance_list(*input);
    ItemList items = output_items_array(std::move(*input));
    for (size_t position = 0; position < items.size(); ++position)
        candidates.push_back(TRY(make_save_candidate(items[position], position, provenance, settings)));
    return candidates;
}

// Whether the candidate counts as already saved; fills in what the monitor and the
// rental check write into its metadata.
Result<bool> already_saved(store::Database& connection, const SaveStep& step, const SaveKinds& kinds,
                           MonitorCounts& counts, SaveCandidate& candidate, const std::string& raw_title,
                           const std::string& fingerprint) {
    bool observed = is_observed(candidate);
    if (kinds.monitor) {
        auto link = TRY(observe_monitored_link(connection, counts, step.worker_id, *candidate.source_page_url,
                                               *candidate.source_url, raw_title, candidate.metadata));
        return link == MonitoredLink::skip;
    }
    // A rental is saved again when its terms changed. Its identity is the link, so the usual
    // fingerprint lookup would call a later sighting already saved; comparing with the latest
    // saved terms lets a change through, with the earlier terms kept in the new result's metadata.
    if (kinds.rental) {
        if (!candidate.source_url || observed)
            return fail("A rental finding needs its listing link.");
        auto previous = TRY(latest_saved_rental_terms(connection, step.worker_id, *candidate.source_url));
        if (!previous)
            return false;
        nlohmann::json current = rental_terms(member_or_null(candidate.metadata, "item"));
        if (!candidate.metadata.is_object())
            candidate.metadata = nlohmann::json::object();
        candidate.metadata["previousRentalTerms"] = *previous;
        return json::values_equal(*previous, current);
    }
    std::optional<std::string_view> source_url;
    if (candidate.source_url)
        source_url = *candidate.source_url;
    return saved_result_exists(connection, SavedResultProbe{step.worker_id, fingerprint, source_url, raw_title,
                                                            candidate.content, has_item_entry(candidate), observed,
                                                            kinds.verified_link_needed(),
                                                            kinds.plain_links && !observed});
}

Result<std::string> insert_result(store::Database& connection, const SaveStep& step, const SaveCandidate& candidate,
                                  const std::string& raw_title, const std::string& fingerprint,
                                  const nlohmann::json& base) {
    std::string id = store::new_id("result");
    // The parameter numbers do not follow the column order: raw_title is ?9 and metadata_json is
    // ?10, so bind_all below lists its values by number.
    auto insert = TRY(connection.prepare(
        "INSERT INTO worker_results (id,worker_id,worker_run_id,source_url,title,raw_title,content,metadata_json,"
        "fingerprint,is_new,created_at) VALUES (?1,?2,?3,?4,?5,?9,?6,?10,?7,1,?8)"));
    // The cleaned title is stored beside the raw one, because saved_result_exists compares raw
    // titles and cleaning must not change what matches.
    TRY(insert.bind_all(id, step.worker_id, step.run_id, candidate.source_url, clean_listing_title(raw_title),
                        candidate.content, fingerprint, store::now_ms(), raw_title,
                        json::to_text(merged_metadata(base, candidate.metadata))));
    TRY(insert.run());
    return id;
}

}  // namespace

bool is_listing_site_label(std::string_view label) {
    if (label.size() == 10)
        return support::ascii_lowercase(label) == "craigslist";
    // The dot takes two bytes in UTF-8, so the prefix is 10 + 1 + 2 + 1 = 14 bytes. Unlike the
    // bare name, it must match in letter case, and nothing needs to follow it.
    constexpr std::string_view prefix = "Craigslist \u00b7 ";
    return label.size() >= 14 && label.starts_with(prefix);
}

bool is_usable_excerpt_text(std::string_view text) {
    return !support::trim_white_space(text).empty() && support::decode_utf8(text).size() <= 320;
}

Result<bool> saved_result_exists(store::Database& connection, const SavedResultProbe& probe) {
    // A row of the task matches in one of four ways: same fingerprint; same address when a
    // verified link is needed; same address on a website_monitor row under the plain link rule; or
    // same title and content on a row with neither address nor item. The last is open only to a
    // candidate without an item entry whose address is absent or an observed page. An absent
    // address is NULL, which equals nothing, so it cannot match by address.
    return store::query_bool(connection, R"sql(SELECT EXISTS(SELECT 1 FROM worker_results WHERE worker_id=?1 AND (fingerprint=?2
        OR (?8 AND source_url=?3)
        OR (?9 AND source_url=?3 AND json_extract(metadata_json,'$.resultKind')='website_monitor')
        OR ((?3 IS NULL OR ?7=1) AND source_url IS NULL AND COALESCE(raw_title,title)=?4 AND content=?5 AND ?6=0
            AND json_extract(metadata_json,'$.item') IS NULL))))sql",
                             probe.worker_id, probe.fingerprint, probe.source_url, probe.raw_title, probe.content,
                             probe.has_item, probe.observed, probe.verified_link_needed, probe.plain_link_rule);
}

Result<std::int64_t> migration_first_result_step_position(store::Database& connection, std::string_view worker_id) {
    // The types the migration placed its step before when it was written; a later type with
    // a like role does not move where a task's old steps are migrated.
    constexpr records::StepType k_result_steps[] = {records::step_types::save_result,
                                                    records::step_types::deduplicate_items,
                                                    records::step_types::limit_items};
    static const std::string types = records::sql_id_list(k_result_steps);
    // The aggregate gives one row even when no step matches; MIN is then NULL and the place after
    // the last step is used. Steps at 0, 1 and 2 without a result step give 3, and a task with no
    // steps gives 0.
    return store::query_integer(
        connection,
        "SELECT COALESCE(MIN(position), (SELECT COALESCE(MAX(position),-1)+1 FROM worker_steps WHERE worker_id=?1)) "
        "FROM worker_steps WHERE worker_id=?1 AND step_type IN " + types,
        worker_id);
}

// Opens no transaction of its own: results are inserted while the loop runs, so when a later
// candidate fails, undoing the earlier rows is up to the caller.
Result<nlohmann::json> run_save_results_step(store::Database& connection, const RunStepServices& services,
                                             const SaveStep& step, const nlohmann::json& settings, SaveMode mode) {
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE id=?1 AND worker_id=?2)",
                               step.run_id, step.worker_id)))
        return fail("The save step does not belong to this task.");
    std::optional<MonitorMode> monitor = TRY(read_website_monitor_settings(settings));
    std::vector<SaveCandidate> candidates = TRY(candidates_of_input(connection, services, step, settings, mode));

    SaveKinds kinds = save_kinds(settings, monitor);
    nlohmann::json base = base_metadata(settings);
    MonitorCounts counts;
    if (monitor)
        counts.mode = *monitor;
    std::set<std::string> fingerprints;
    std::int64_t new_count = 0, saved_before = 0, repeated = 0;
    nlohmann::json result_ids = nlohmann::json::array();
    nlohmann::json news_matches = nlohmann::json::array();

    for (SaveCandidate& candidate : candidates) {
        std::string raw_title(support::trim_white_space(candidate.title));
        if (raw_title.empty())
            return fail("A result has no readable title. Review the input before saving.");
        std::string identity = TRY(identity_text(candidate, raw_title, kinds, step));
        // The task's id is part of the hash, so the same finding in two tasks has two
        // fingerprints: task w1 with identity abc hashes "w1:abc".
        std::string identity_input(step.worker_id);
        identity_input.append(":").append(identity);
        std::string fingerprint = support::sha1_hex(identity_input);
        // The first of equal candidates wins. Dropping repeats before the lookup keeps the counts
        // of both modes alike: otherwise a real run could find the row it just inserted and call
        // it already saved, while a dry run would count the finding as new twice.
        if (!fingerprints.insert(fingerprint).second) {
            ++repeated;
            continue;
        }
        // Must come before the insert, since it can add entries to the metadata that is stored.
        bool found = TRY(already_saved(connection, step, kinds, counts, candidate, raw_title, fingerprint));
        if (kinds.news_edition && news_matches.size() < k_news_match_limit)
            if (auto match = news_match(candidate, raw_title, settings, mode, found))
                news_matches.push_back(std::move(*match));
        if (found) {
            ++saved_before;
            continue;
        }
        // Each candidate that does not fail the step lands in one of three counts, so they add up
        // to inputCount: of 5 items, with 1 repeat and 2 stored before, 2 are new.
        ++new_count;
        if (mode == SaveMode::persist)
            result_ids.push_back(TRY(insert_result(connection, step, candidate, raw_title, fingerprint, base)));
    }

    nlohmann::json receipt = {{"receiptVersion", 1},
                              {"inputCount", static_cast<std::int64_t>(candidates.size())},
                              {"alreadySaved", saved_before},
                              {"repeatedInInput", repeated},
                              {"dryRun", mode == SaveMode::dry_run},
                              {"resultIds", std::move(result_ids)}};
    receipt[mode == SaveMode::persist ? "saved" : "wouldSave"] = new_count;
    if (monitor)
        receipt["monitor"] = website_monitor_summary(counts);
    if (kinds.news_edition)
        receipt["newsMatches"] = std::move(news_matches);

    // A dry run completes the step run as well. The change is asked for only from the running
    // state and within this run, so a step run that has ended meanwhile makes the step fail here.
    if (!TRY(run_records::complete_step_run(connection, step.step_run_id,
                                            {.from = {records::step_run_statuses::running},
                                             .at = store::now_ms(),
                                             .output_json = json::to_text(receipt),
                                             .of_run = step.run_id})))
        return fail("The save step no longer belongs to this run.");
    return receipt;
}

}  // namespace tovik::items
