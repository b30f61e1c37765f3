/*
 * Checks a composed message against the approved input by text rules alone, without a model. The
 * entry point finds that input among the context items and hands it, with the output, to a
 * checker. The checker first gathers facts, source ids, supplied text and recipient into one
 * lookup structure and prepares three forms of the body. Its checks then run in a fixed order and
 * append to the caller's issue list without depending on one another's findings, so one draft can
 * collect several issues.
 */
#include "grounding/message_draft_checks.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "grounding/text_matching.h"
#include "json/value_helpers.h"
#include "support/look_alikes.h"
#include "support/text.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;
using Phrases = std::initializer_list<std::string_view>;

constexpr std::string_view k_body_path = "$.message_body";

bool has_substring(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Whether `folded`, a text in its look-alike fold, holds any of `phrases` or a look-alike of one.
bool contains_any(std::string_view folded, const auto& phrases) {
    return std::ranges::any_of(phrases,
                               [&](std::string_view phrase) { return support::contains_look_alike(folded, phrase); });
}

std::string string_or_empty(const json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Returns a reference so that callers can keep pointers to the elements; the empty array is static
// because that reference outlives the call. A field of the wrong type thus reads as having no
// entries.
const json& array_or_empty(const json& value) {
    static const json empty = json::array();
    return value.is_array() ? value : empty;
}

// What the draft is checked against, read once from the composer input.
struct ApprovedMaterial {
    // These point at elements of the stage JSON, not at copies, so the stage must be neither
    // changed nor destroyed while this struct is in use.
    std::vector<const json*> facts;  // relevant facts, then approved user facts
    std::set<std::string> sources;
    std::string supplied_text;  // every fact's value text and every approved question, lower-cased
    std::string recipient;      // trimmed and lower-cased
    const json* stage = nullptr;

    // The first fact citing `source_id`, lower-cased as its value text.
    std::optional<std::string> value_text_of(std::string_view source_id) const {
        // When two facts share a source id the earlier one wins, and relevant facts precede the
        // user's own.
        for (const json* fact : facts)
            if (tovik::json::is_json_text(tovik::json::member_or_null(*fact, "sourceId"), source_id))
                return fact_value_text(*fact);
        return std::nullopt;
    }

    static std::string fact_value_text(const json& fact) {
        if (!fact.is_object() || !fact.contains("value"))
            return "null";
        return lowercase_json_text(fact.at("value"));
    }

    bool any_fact(auto&& predicate) const { return std::ranges::any_of(facts, [&](const json* f) { return predicate(*f); }); }
};

ApprovedMaterial read_approved_material(const json& stage) {
    ApprovedMaterial material;
    material.stage = &stage;
    for (std::string_view key : {"relevant_facts", "approved_user_facts"})
        for (const json& fact : array_or_empty(tovik::json::member_or_null(stage, key)))
            material.facts.push_back(&fact);
    std::string values;
    for (std::size_t i = 0; i < material.facts.size(); ++i) {
        const json& fact = *material.facts[i];
        if (const json& id = tovik::json::member_or_null(fact, "sourceId"); id.is_string())
            material.sources.insert(id.get<std::string>());
        // The space keeps neighbouring values apart: 12 and 50 joined directly would read 1250 and
        // let the number check accept a figure that was not supplied.
        if (i > 0)
            values += ' ';
        values += ApprovedMaterial::fact_value_text(fact);
    }
    std::string questions;
    // Approved questions count as supplied text, so a figure the user put in a question may be
    // repeated in the draft.
    for (const json& question : array_or_empty(tovik::json::member_or_null(stage, "user_approved_questions")))
        if (question.is_string()) {
            if (!questions.empty())
                questions += ' ';
            questions += support::to_lowercase(question.get_ref<const std::string&>());
        }
    material.supplied_text = values + " " + questions;
    const json& recipient = tovik::json::member_or_null(stage, "recipient_display_name");
    // A missing, non-string or blank name leaves the recipient empty, which the recipient check
    // reads as no name supplied.
    if (recipient.is_string())
        material.recipient = support::to_lowercase(support::trim_white_space(recipient.get_ref<const std::string&>()));
    return material;
}

// `text` without the leading and trailing code points that `keep` refuses.
std::string trim_code_points(std::string_view text, auto&& keep) {
    std::u32string code_points = support::decode_utf8(text);
    auto first = std::ranges::find_if(code_points, keep);
    auto last = std::find_if(code_points.rbegin(), code_points.rend(), keep).base();
    // With no character to keep, the forward search stops at the end and the backward one at the
    // beginning, so first lies past last and the range can't be used to build a string.
    if (first >= last)
        return std::string();
    return support::encode_utf8(std::u32string(first, last));
}

// Decides what may stand at either end of a figure. Trimming touches the ends alone, so (2:30)
// becomes 2:30 and $450! becomes $450, while the slash inside 3/4 stays.
bool is_number_token_character(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'$' ||
           c == U',' || c == U'.' || c == U':' || c == U'\u20AC' || c == U'\u00A3';
}

// The words of a claim that carry meaning: five bytes or more, trimmed of punctuation,
// lower-cased, without a few filler words.
std::vector<std::string> claim_words(std::string_view claim) {
    static constexpr std::string_view fillers[] = {"please", "would", "could", "about", "there", "their"};
    std::vector<std::string> words;
    for (const std::string& piece : support::split_words(claim)) {
        // The length is measured in bytes before trimming, so desk followed by a comma counts as
        // five and yields the word desk.
        if (piece.size() < 5)
            continue;
        std::string word = support::to_lowercase(
            trim_code_points(piece, [](char32_t c) { return support::is_alphanumeric(c); }));
        if (std::ranges::find(fillers, word) == std::end(fillers))
            words.push_back(std::move(word));
    }
    return words;
}

bool is_alphabetic_word(std::string_view word) {
    std::u32string code_points = support::decode_utf8(word);
    return !code_points.empty() && std::ranges::all_of(code_points, [](char32_t c) { return support::is_alphabetic(c); });
}

// Serves one draft for a single run. It keeps the output and the issue list by reference, and its
// material points into the stage, so it must not outlive the caller's objects.
class DraftChecker {
public:
    DraftChecker(const json& output, const json& stage, std::vector<records::AiValidationIssue>& issues)
        : m_output(output), m_material(read_approved_material(stage)), m_issues(issues) {
        // The raw body serves the length, figure and comma tests, the lowered one the greeting
        // test, and the folded one the phrase tests. A missing or non-string body is read as empty
        // text.
        m_body = string_or_empty(tovik::json::member_or_null(output, "message_body"));
        m_lowered = support::to_lowercase(m_body);
        m_phrase_text = support::fold_look_alikes(m_body);
    }

    void run() {
        check_lengths();
        check_used_sources();
        check_claim_annotations();
        check_numbers();
        check_phrases();
        check_recipient();
        check_policy_phrases();
    }

private:
    void add(std::string_view category, std::string path, std::string_view message, bool retryable = false) {
        m_issues.push_back({std::string(category), std::move(path), std::string(message), retryable});
    }
    void add_body(std::string_view category, std::string_view message) { add(category, std::string(k_body_path), message); }

    void check_lengths() {
        // The limits are tested independently: a body of 1600 characters under a requested maximum
        // of 1200 yields two character findings, and a third if it also has more than 250 words. A
        // maximum that isn't a non-negative integer is skipped, while the two fixed limits still
        // apply.
        const std::size_t characters = support::character_count(m_body);
        const json& limit = tovik::json::member_or_null(*m_material.stage, "maximum_output_length");
        if (auto maximum = tovik::json::non_negative_integer(limit); maximum && characters > *maximum)
            add("length", std::string(k_body_path), "The draft exceeds the action's maximum output length", true);
        if (support::split_words(m_body).size() > 250)
            add("length", std::string(k_body_path), "The draft exceeds the 250-word safety limit", true);
        if (characters > 1500)
            add("length", std::string(k_body_path), "The draft exceeds the 1,500-character safety limit", true);
    }

    void check_used_sources() {
        for (const json& id : array_or_empty(tovik::json::member_or_null(m_output, "used_source_ids")))
            if (id.is_string() && !m_material.sources.contains(id.get<std::string>()))
                add("unsupported_claim", "$.used_source_ids",
                    "The draft used a source that was not approved for this message");
    }

    void check_claim_annotations() {
        const json& annotations = array_or_empty(tovik::json::member_or_null(m_output, "claim_annotations"));
        for (std::size_t index = 0; index < annotations.size(); ++index) {
            const json& annotation = annotations[index];
            const std::string path = "$.claim_annotations[" + std::to_string(index) + "]";
            std::string claim = string_or_empty(tovik::json::member_or_null(annotation, "claim"));
            std::vector<std::string> cited;
            // Non-string ids are dropped here, so an annotation holding nothing else counts as
            // having no source.
            for (const json& id : array_or_empty(tovik::json::member_or_null(annotation, "source_ids")))
                if (id.is_string())
                    cited.push_back(id.get<std::string>());
            // The test for an empty list has to stand beside all_of, which is true for an empty
            // range and would accept a claim without sources. One unapproved id among several
            // rejects the whole annotation.
            bool eligible = !cited.empty() && !m_material.sources.empty() &&
                            std::ranges::all_of(cited, [&](const std::string& id) { return m_material.sources.contains(id); });
            if (!eligible) {
                add("unsupported_claim", path, "A factual claim is missing an eligible source");
                continue;
            }
            std::string cited_text;
            for (std::size_t i = 0; i < cited.size(); ++i) {
                if (i > 0)
                    cited_text += ' ';
                cited_text += m_material.value_text_of(cited[i]).value_or("");
            }
            // One shared word is enough for relevance. The claim Includes charger cable gives
            // includes, charger and cable; a cited value of USB charger contains the second, so it
            // passes, while oak table contains none and the claim is reported. A claim such as It
            // is red yields no words and is left unjudged.
            std::vector<std::string> words = claim_words(claim);
            if (!words.empty() &&
                std::ranges::none_of(words, [&](const std::string& word) { return has_substring(cited_text, word); }))
                add("unsupported_claim", path + ".claim", "The cited source does not appear relevant to this claim");
        }
    }

    void check_numbers() {
        // A figure must occur in the supplied text as the draft writes it. From Is $450 fine at
        // 5PM? come the tokens $450 and 5pm. A supplied $450 covers the first, but a bare 450 does
        // not, and the second is reported unless 5pm was supplied.
        for (const std::string& piece : support::split_words(m_body)) {
            std::string token = trim_code_points(piece, is_number_token_character);
            if (!std::ranges::any_of(token, [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            // The supplied text is already lower-cased, so the token has to be as well before the
            // search.
            token = support::to_lowercase(token);
            if (!has_substring(m_material.supplied_text, token))
                add_body("unsupported_price_or_time",
                         "The draft contains a price, date, time, quantity, or contact number that was not supplied");
        }
    }

    void check_phrases() {
        // The fact type need only contain the word, so pickup_availability also lifts this check,
        // whereas the condition test below asks for the exact type.
        const bool availability_fact = m_material.any_fact([](const json& fact) {
            const json& type = tovik::json::member_or_null(fact, "factType");
            return type.is_string() && has_substring(type.get_ref<const std::string&>(), "availability");
        });
        // One listed phrase suffices, and a bare weekday is one, so Could we talk on Monday? is
        // reported when no availability fact exists. Several hits still give one finding.
        if (!availability_fact &&
            contains_any(m_phrase_text, Phrases{"i am available", "i'm available", "i am free", "i'm free", "my availability",
                                     "i can pick up", "i can meet", "pickup at", "pick up at", "meet at", "today",
                                     "tomorrow", "next week", "this weekend", "monday", "tuesday", "wednesday",
                                     "thursday", "friday", "saturday", "sunday"}))
            add_body("invented_availability", "The draft claims availability that the user did not approve");

        const bool condition_fact = m_material.any_fact(
            [](const json& fact) { return tovik::json::is_json_text(tovik::json::member_or_null(fact, "factType"), "condition"); });
        if (!condition_fact && contains_any(m_phrase_text, Phrases{"excellent condition", "perfect condition", "like new", "no damage",
                                                        "works perfectly", "fully working", "recently repaired"}))
            add_body("invented_condition", "The draft makes an unsupported condition claim");

        static constexpr std::string_view repairs[] = {"was repaired",        "has been repaired", "repair history", "recently serviced",
                                     "parts were replaced", "new motor",         "new battery"};
        // Here the supplied text decides instead of a fact type: once a listed phrase occurs in a
        // fact's value or an approved question, the draft may use these phrases. The supplied text
        // is folded first because the search expects folded input.
        if (contains_any(m_phrase_text, repairs) && !contains_any(support::fold_look_alikes(m_material.supplied_text), repairs))
            add_body("invented_repair", "The draft makes an unsupported repair or service-history claim");
    }

    void check_recipient() {
        // The trailing space keeps words such as history from counting as a greeting.
        const bool greeting = m_lowered.starts_with("hi ") || m_lowered.starts_with("hello ");
        if (!m_material.recipient.empty()) {
            // The approved name may stand anywhere in the body, not just after the greeting. With
            // a recipient supplied, the tests for unsupplied names below are skipped.
            if (greeting && !has_substring(m_lowered, m_material.recipient))
                add_body("invented_recipient", "The draft addresses a different seller name than the approved recipient");
            return;
        }
        constexpr std::string_view unsupplied = "The draft uses a seller name that was not supplied";
        if (greeting) {
            // Skips the greeting and its space, 3 bytes or 6, then takes the text up to the first
            // comma. Hi Sam, is it sold? gives sam and is reported, while Hi there, passes.
            // Without a comma the whole rest is taken.
            std::string_view rest = std::string_view(m_lowered).substr(m_lowered.starts_with("hi ") ? 3 : 6);
            std::string_view name = support::trim_white_space(rest.substr(0, rest.find(',')));
            if (!name.empty() && name != "there")
                add_body("invented_recipient", unsupplied);
        }
        // Catches a name used without a greeting, as in Sam, is it still there? The part before
        // the first comma must be one alphabetic word outside the list. Hi Sam, has two words
        // there, so the finding above isn't repeated.
        if (auto comma = m_body.find(','); comma != std::string::npos) {
            std::string_view before = support::trim_white_space(std::string_view(m_body).substr(0, comma));
            std::vector<std::string> words = support::split_words(before);
            static constexpr std::string_view greetings[] = {"hi", "hey", "hello", "thanks", "please"};
            if (words.size() == 1 && words[0] == before && is_alphabetic_word(before) &&
                std::ranges::find(greetings, support::to_lowercase(before)) == std::end(greetings))
                add_body("invented_recipient", unsupplied);
        }
    }

    void check_policy_phrases() {
        const json& previous = tovik::json::member_or_null(*m_material.stage, "previous_message_context");
        const bool has_previous =
            previous.is_string() && !support::trim_white_space(previous.get_ref<const std::string&>()).empty();
        if (!has_previous &&
            contains_any(m_phrase_text, Phrases{"we spoke yesterday", "as we discussed", "as you told me", "when we spoke"}))
            add_body("invented_conversation", "The draft invents a prior conversation");

        const bool experienced = m_material.any_fact([](const json& fact) {
            const json& type = tovik::json::member_or_null(fact, "factType");
            const json& approved = tovik::json::member_or_null(fact, "userApproved");
            // The type test has to come before get, which throws for a value that isn't a boolean.
            // A missing approval counts as not approved.
            if (!(approved.is_boolean() && approved.get<bool>()) || !type.is_string())
                return false;
            const std::string& text = type.get_ref<const std::string&>();
            return text == "used_item" || text == "tested_item" || text == "item_experience" ||
                   text == "inspection_status";
        });
        if (!experienced && contains_any(m_phrase_text, Phrases{"i inspected", "i have inspected", "i saw it in person",
                                                     "i checked it out in person", "i looked at it in person",
                                                     "i tested", "i have used"}))
            add_body("invented_experience",
                     "The draft cannot claim the user inspected, tested, or used the item without an approved user fact");

        // No approved fact lifts this check: it looks at the body alone, so even a price the user
        // supplied can't be introduced with my offer is.
        if (contains_any(m_phrase_text, Phrases{"i'll buy", "i will buy", "i will definitely buy", "i agree to buy", "i'll take it",
                                     "mark it as mine", "you can mark it as mine", "i'll pay", "i will pay",
                                     "i already paid", "i already sent payment", "payment has been sent",
                                     "the funds are on their way", "funds are on the way", "consider it sold",
                                     "i accept your price", "my offer is", "i offer"}))
            add_body("binding_commitment", "The draft cannot promise a purchase, payment, or binding offer");

        // Both sides are folded so that draft and supplied text are compared in the same form. An
        // @ or http in a supplied value or question lifts the check.
        const std::string folded_supplied = support::fold_look_alikes(m_material.supplied_text);
        if (contains_any(m_phrase_text, Phrases{"http://", "https://", "@"}) &&
            !contains_any(folded_supplied, Phrases{"@", "http"}))
            add_body("invented_contact", "The draft contains contact details or a link that was not approved");

        // The list is either the user's own or the defaults from the composer input, and each
        // claim found in the body gives its own finding.
        for (const json& claim : array_or_empty(tovik::json::member_or_null(*m_material.stage, "prohibited_claims")))
            if (claim.is_string() && support::contains_look_alike(m_phrase_text, claim.get_ref<const std::string&>()))
                add_body("message_policy", "The draft contains a prohibited claim");
    }

    const json& m_output;
    ApprovedMaterial m_material;
    std::vector<records::AiValidationIssue>& m_issues;
    std::string m_body;
    std::string m_lowered;
    // The body as the phrase tests read it: its look-alike fold, in which typographic
    // apostrophes, letters of other scripts that look Latin, accented letters, full-width
    // forms, doubled or other spaces and invisible characters are the plain forms the
    // phrases use, so that "I’ll  pаy" (a Cyrillic "а") is the promise "I'll pay" is. A
    // check of unsafe claims that a character which reads alike defeats would pass what
    // model output writes often, and what a text meant to pass it would write.
    std::string m_phrase_text;
};

}  // namespace

void run_deterministic_draft_checks(const json& output, const std::vector<records::AiContextItem>& context,
                                    std::vector<records::AiValidationIssue>& issues) {
    auto stage = std::ranges::find_if(
        context, [](const records::AiContextItem& item) { return item.category == "current_stage_inputs"; });
    if (stage == context.end())
        return;
    DraftChecker(output, stage->value, issues).run();
}

}  // namespace tovik::grounding
