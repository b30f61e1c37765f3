/*
 * Assembles marketing answers without a model, mostly by copying sentences the input or its
 * evidence sources already hold. The dispatcher at the end picks a builder by skill id, and each
 * builder gives a complete answer marked for review, or nothing when it has no usable fact. The
 * brief builder draws on the context items, while the plan and post builders read facts and offers
 * from the approved brief in the input. A brief built here has the fields those two need once it
 * is passed back as the approved one. No state is kept between calls.
 */
#include "grounding/marketing_fallbacks.h"

#include <algorithm>
#include <set>
#include <string>

#include "facts/fact_text_analysis.h"
#include "facts/grounding_sources.h"
#include "facts/match_text.h"
#include "grounding/grounding_context.h"
#include "json/value_helpers.h"
#include "support/text.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;

// The trimmed, non-blank texts of an array, each at its first occurrence.
std::vector<std::string> distinct_trimmed_texts(const json& list) {
    std::vector<std::string> texts;
    if (list.is_array())
        for (const json& element : list)
            push_distinct_trimmed_text(texts, element);
    return texts;
}

const json& approved_brief(const json& input) {
    return tovik::json::member_or_null(input, "approved_brand_brief");
}

// An empty result is the signal on which the plan and post builders give up. Past that test they
// may index the first fact and take remainders by the number of facts.
std::vector<std::string> approved_facts(const json& input) {
    const json& brief = approved_brief(input);
    if (!brief.is_object())
        return {};
    return distinct_trimmed_texts(tovik::json::member_or_null(brief, "approved_facts"));
}

// The object test comes first because `at` throws on other types. The member is copied whatever
// its type, and an absent one becomes an empty array.
json source_refs_copy(const json& input) {
    return input.is_object() && input.contains("source_refs") ? input.at("source_refs") : json::array();
}

}  // namespace

// The comparison form of a post: "New  Mugs\n\nToday" becomes "new mugs today", so texts that
// differ only in case or spacing count as the same.
std::string normalize_campaign_copy(std::string_view text) {
    std::string joined;
    for (const std::string& word : support::split_words(text)) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    return support::to_lowercase(joined);
}

// Repeats are compared exactly after trimming: " Mug ", "Mug" and "mug" leave "Mug" and "mug".
// Values that are not strings are skipped.
void push_distinct_trimmed_text(std::vector<std::string>& texts, const json& value) {
    if (!value.is_string())
        return;
    std::string text(support::trim_white_space(value.get_ref<const std::string&>()));
    if (!text.empty() && std::ranges::find(texts, text) == texts.end())
        texts.push_back(std::move(text));
}

void remember_previous_post_content(std::set<std::string>& earlier, const json& post) {
    if (const json& content = tovik::json::member_or_null(post, "content"); content.is_string())
        earlier.insert(normalize_campaign_copy(content.get_ref<const std::string&>()));
}

// Spreads facts and offers over the requested formats in turn. Facts A, B, C with offers X, Y and
// three formats give the titles X, Y, X, the purposes C, A, B, and B as the strategy.
std::optional<json> marketing_content_plan_fallback(const json& input) {
    const std::vector<std::string> facts = approved_facts(input);
    if (facts.empty())
        return std::nullopt;
    const std::vector<std::string> offers = distinct_trimmed_texts(tovik::json::member_or_null(approved_brief(input), "offers"));
    std::vector<std::string> formats;
    if (const json& listed = tovik::json::member_or_null(input, "formats"); listed.is_array())
        for (const json& format : listed)
            if (format.is_string() && !support::trim_white_space(format.get_ref<const std::string&>()).empty())
                formats.push_back(format.get<std::string>());
    // The plan needs at least one item, so an absent or unusable list falls back to the single
    // format and then to a fixed name.
    if (formats.empty()) {
        const json& single = tovik::json::member_or_null(input, "format");
        formats.push_back(single.is_string() ? single.get<std::string>() : std::string("campaign_ideas"));
    }
    const std::string title = offers.empty() ? facts[0] : offers[0];
    json items = json::array();
    // Without offers each item repeats the plan title, which also keeps the remainder from being
    // taken by zero.
    for (std::size_t i = 0; i < formats.size(); ++i)
        items.push_back({{"title", offers.empty() ? title : offers[i % offers.size()]},
                         {"format", formats[i]},
                         {"purpose", facts[(i + 2) % facts.size()]},
                         {"intended_time", nullptr}});
    return json{{"plan_title", title},
                {"strategy", facts.size() > 1 ? facts[1] : facts[0]},
                {"items", std::move(items)},
                {"source_refs", source_refs_copy(input)},
                {"requires_review", true}};
}

// Lists joinings of the approved facts, longest first, and returns one that no earlier post of the
// campaign has used. Nothing comes back when no joining fits the length limit or when all of them
// have been posted.
std::optional<json> marketing_content_post_fallback(const json& input) {
    const std::vector<std::string> facts = approved_facts(input);
    if (facts.empty())
        return std::nullopt;
    const std::size_t n = facts.size();
    std::string title = facts[0];
    if (const json& offers = tovik::json::member_or_null(approved_brief(input), "offers"); offers.is_array())
        for (const json& offer : offers)
            if (offer.is_string() && !support::trim_white_space(offer.get_ref<const std::string&>()).empty()) {
                title = offer.get<std::string>();
                break;
            }
    const std::uint64_t limit =
        tovik::json::non_negative_integer(tovik::json::member_or_null(input, "format_max_characters")).value_or(8000);
    const std::uint64_t occurrence =
        tovik::json::non_negative_integer(tovik::json::member_or_null(input, "campaign_occurrence_number")).value_or(0);
    // Occurrences count from 1, so the third starts at offset 2. A missing number or 0 starts at
    // the front, just as the first occurrence does.
    const std::uint64_t offset = occurrence == 0 ? 0 : occurrence - 1;

    std::set<std::string> earlier;
    if (const json& posts = tovik::json::member_or_null(input, "previous_campaign_posts"); posts.is_array())
        for (const json& post : posts)
            remember_previous_post_content(earlier, post);

    std::vector<std::string> candidates;
    // Joins `width` facts, with `fact_at` choosing the k-th one after `start`. The blank lines
    // between them count towards the limit, and a text over it is dropped whole rather than cut.
    const auto add_candidate = [&](auto&& fact_at, std::size_t width, std::size_t start) {
        std::string text;
        for (std::size_t k = 0; k < width; ++k) {
            if (k > 0)
                text += "\n\n";
            text += facts[fact_at(start, k)];
        }
        if (support::character_count(text) <= limit && std::ranges::find(candidates, text) == candidates.end())
            candidates.push_back(std::move(text));
    };
    // Each width is read around the circle of facts in both directions. For A, B, C the order is
    // ABC, BCA, CAB, then ACB, BAC, CBA, then the pairs and last the single facts. Reading
    // backwards repeats some texts, which add_candidate drops. The unsigned width ends the loop on
    // reaching 0.
    for (std::size_t width = n; width >= 1; --width) {
        for (std::size_t start = 0; start < n; ++start)
            add_candidate([&](std::size_t s, std::size_t k) { return (s + k) % n; }, width, start);
        // Adding n before subtracting k keeps the unsigned index from wrapping below zero, since k
        // stays under n.
        for (std::size_t start = 0; start < n; ++start)
            add_candidate([&](std::size_t s, std::size_t k) { return (n + s - k) % n; }, width, start);
    }
    const std::size_t m = candidates.size();
    for (std::size_t k = 0; k < m; ++k) {
        // Starts at the occurrence's place and wraps around, so every candidate is tried once.
        // With two facts the list is AB, BA, A, B; occurrence 3 tries A first, then B, AB and BA.
        // An empty list never enters the loop, so m is not 0 here.
        const std::string& candidate = candidates[(k + offset) % m];
        if (earlier.contains(normalize_campaign_copy(candidate)))
            continue;
        const json& format = tovik::json::member_or_null(input, "format");
        return json{{"title", title},
                    {"format", format.is_string() ? format.get<std::string>() : std::string("campaign_ideas")},
                    {"content", candidate},
                    {"call_to_action", nullptr},
                    {"claim_annotations", json::array()},
                    {"source_refs", source_refs_copy(input)},
                    {"validation_notes", json::array({"Tovik used a conservative grounded version because the "
                                                      "generated draft added unsupported details."})},
                    {"requires_review", true}};
    }
    return std::nullopt;
}

// Builds the whole brief on one evidence sentence. That sentence becomes the positioning, the sole
// offer and the sole approved fact, so the brief claims nothing its source does not say.
std::optional<json> marketing_brand_brief_fallback(const json& input,
                                                  const std::vector<records::AiContextItem>& context) {
    const json& given_name = tovik::json::member_or_null(input, "brand_name");
    const std::string brand_name =
        given_name.is_string() && !support::trim_white_space(given_name.get_ref<const std::string&>()).empty()
            ? given_name.get<std::string>()
            : std::string("Brand");
    const std::vector<std::string> brand_tokens = support::split_words(facts::normalize_match_text(brand_name));

    // Only the evidence sources may be repeated: the business and audience lines name who
    // speaks and to whom, and say nothing the brief could position on.
    std::vector<records::ApprovedFact> segments;
    for (facts::GroundingSource& source : facts::grounding_sources_from_context(context)) {
        if (source.role != facts::GroundingSourceRole::evidence)
            continue;
        std::vector<records::ApprovedFact> source_segments =
            source.structured ? std::move(*source.structured)
                              : facts::normalize_fact_segments(source.id, source.text,
                                                               records::FactConfirmation::from_source, 1);
        for (records::ApprovedFact& segment : source_segments)
            if (marketing_segment_is_usable(segment))
                segments.push_back(std::move(segment));
    }
    if (segments.empty())
        return std::nullopt;
    // A segment that names the brand says most about it, so such segments come first;
    // otherwise the sources' order stands.
    std::ranges::stable_partition(segments, [&](const records::ApprovedFact& segment) {
        // All words of the brand name have to occur, in any order: for "Blue Fern" a sentence with
        // only "blue" stays in the second group. A name that leaves no words matches every
        // segment, so the order does not change.
        const std::string matching = facts::normalize_match_text(segment.evidence);
        return std::ranges::all_of(brand_tokens,
                                   [&](const std::string& token) { return matching.find(token) != std::string::npos; });
    });
    const std::string positioning(support::trim_white_space(segments.front().evidence));
    const json& audience = tovik::json::member_or_null(input, "audience");
    json audiences = json::array();
    if (audience.is_string() && !support::trim_white_space(audience.get_ref<const std::string&>()).empty())
        audiences.push_back(audience);
    return json{{"brand_name", brand_name},
                {"positioning", positioning},
                {"audience", std::move(audiences)},
                {"voice", json::array()},
                {"offers", json::array({positioning})},
                {"approved_facts", json::array({positioning})},
                {"conflicts", json::array()},
                {"source_refs", source_refs_copy(input)},
                {"requires_review", true}};
}

// Ids are matched exactly, and any other skill has no fallback. Only the brief builder uses
// `context`.
std::optional<json> grounded_skill_fallback(std::string_view skill_id, const json& input,
                                            const std::vector<records::AiContextItem>& context) {
    if (skill_id == "grounded-brand-brief-builder")
        return marketing_brand_brief_fallback(input, context);
    if (skill_id == "grounded-content-planner")
        return marketing_content_plan_fallback(input);
    if (skill_id == "grounded-marketing-content-composer")
        return marketing_content_post_fallback(input);
    return std::nullopt;
}

}  // namespace tovik::grounding
