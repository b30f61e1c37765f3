/*
 * Decides whether a word belongs to one of several fixed English lists, and which canonical
 * relation a word expresses. The stop words are turned into stems once, at the first query, while
 * the other lists are compared as they are written here. Some words stand in several lists, "we"
 * and "subject" among them, and each test answers for its own list alone. filter_stop_words and
 * drop_qualifier_words use these tests to reduce a list of words to those that carry content.
 */
#include "facts/fact_words.h"

#include <algorithm>
#include <array>
#include <set>

#include "facts/match_text.h"
#include "support/text_lists.h"

namespace tovik::facts {

namespace {

// Besides function words the list holds greetings and labels of drafts such as "title" or
// "outline", so a line made only of these has no content. The array size has to follow the list: a
// larger size would leave empty views at the end and put the stem of an empty word into the set.
constexpr std::array<std::string_view, 95> k_stop_words = {
    "a",        "an",        "and",          "the",        "or",       "but",      "for",       "to",
    "of",       "in",        "on",           "at",         "by",       "with",     "from",      "as",
    "that",     "this",      "these",        "those",      "it",       "its",      "you",       "your",
    "yours",    "here",      "there",        "then",       "so",       "too",      "also",      "about",
    "please",   "hello",     "hi",           "dear",       "thanks",   "thank",    "regards",   "sincerely",
    "title",    "subject",   "note",         "summary",    "overview", "outline",  "section",   "heading",
    "example",  "idea",      "plan",         "post",       "draft",    "content",  "format",    "version",
    "tone",     "channel",   "objective",    "purpose",    "strategy", "message",  "key",       "body",
    "intro",    "introduction", "conclusion", "point",     "step",     "introduce", "mention",  "say",
    "share",    "tell",      "write",        "announce",   "contact",  "reach",    "learn",     "ask",
    "us",       "we",        "more",         "today",      "get",      "touch",    "hear",      "question",
    "questions", "reply",    "info",         "information", "detail",  "details",  "email"};

// Both views point at string literals, which live as long as the program, so canonical_relation
// can hand one out without copying.
struct RelationWord {
    std::string_view word;
    std::string_view relation;
};

// Each relation word with its canonical relation, in the order of the relations. No word
// stands twice, so the order decides nothing.
constexpr RelationWord k_relation_words[] = {
    {"offer", "offer"},         {"offers", "offer"},        {"provide", "offer"},       {"provides", "offer"},
    {"sell", "offer"},          {"sells", "offer"},         {"include", "include"},     {"includes", "include"},
    {"feature", "include"},     {"features", "include"},    {"contain", "include"},     {"contains", "include"},
    {"have", "include"},        {"has", "include"},         {"deliver", "deliver"},     {"delivers", "deliver"},
    {"ship", "deliver"},        {"ships", "deliver"},       {"serve", "serve"},         {"serves", "serve"},
    {"cater", "serve"},         {"caters", "serve"},        {"cost", "cost"},           {"costs", "cost"},
    {"start", "start"},         {"starts", "start"},        {"begin", "start"},         {"begins", "start"},
    {"is", "be"},               {"are", "be"},              {"was", "be"},              {"were", "be"},
    {"be", "be"},               {"discuss", "discuss"},     {"discusses", "discuss"},   {"mention", "discuss"},
    {"mentions", "discuss"},    {"accept", "accept"},       {"accepts", "accept"},      {"support", "accept"},
    {"supports", "accept"},     {"allow", "accept"},        {"allows", "accept"},       {"guarantee", "guarantee"},
    {"guarantees", "guarantee"}, {"promise", "guarantee"},  {"promises", "guarantee"},  {"prepare", "prepare"},
    {"prepares", "prepare"},    {"create", "prepare"},      {"creates", "prepare"},     {"make", "prepare"},
    {"makes", "prepare"},       {"build", "prepare"},       {"builds", "prepare"},      {"send", "handle"},
    {"sends", "handle"},        {"handle", "handle"},       {"handles", "handle"},      {"manage", "handle"},
    {"manages", "handle"},      {"take", "take"},           {"takes", "take"},          {"last", "take"},
    {"lasts", "take"},
};

// Contractions stand without an apostrophe, so "don't" matches only once folding has made it
// "dont".
constexpr std::array<std::string_view, 11> k_negation_words = {"no",   "not",   "nor",    "never",   "cant",   "dont",
                                                               "wont", "cannot", "doesnt", "without", "neither"};
// "subject" is a condition word too, so "subject to stock" is recorded as a qualifier and as a
// condition. "may", "can", "could" and "might" are also modal words and therefore refuse a segment
// that has no relation word.
constexpr std::array<std::string_view, 16> k_qualifier_words = {
    "sometimes", "typically", "generally", "might",   "could",   "often",  "may",     "can",
    "occasionally", "some",   "usually",   "certain", "limited", "subject", "select", "up"};
// A match does two things in the analysis: it records the condition, and through
// drop_qualifier_words it keeps the word out of the object.
constexpr std::array<std::string_view, 13> k_condition_words = {"if",       "when",     "over",      "unless", "subject",
                                                                "minimum",  "provided", "requires",  "requiring",
                                                                "above",    "under",    "below",     "between"};
// Singular and plural are both listed, because the test itself takes no stem.
constexpr std::array<std::string_view, 11> k_third_party_words = {"they",    "them",    "other",     "their",
                                                                  "others",  "another", "someone",   "somebody",
                                                                  "elsewhere", "competitor", "competitors"};
// "we" and "us" are stop words as well: a subject of just "we" adds no content but still sets the
// scope.
constexpr std::array<std::string_view, 6> k_first_party_words = {"i", "we", "us", "my", "our", "ours"};
// These matter only where no relation word is found. "We will call you" is refused, while "We will
// ship tea" is read with "will" left among the subject words.
constexpr std::array<std::string_view, 18> k_modal_words = {"do",   "am",    "can",   "may",   "did",   "get",
                                                            "got",  "will",  "must",  "does",  "been",  "gets",
                                                            "could", "would", "shall", "might", "being", "should"};

// False for an empty word, which all_of alone would accept, and for mixed words such as "24h" or
// "$20".
bool only_ascii_digits(std::string_view word) {
    return !word.empty() && std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_stop_word(std::string_view word) {
    // Built at the first call and only read afterwards; the language makes this initialisation
    // safe across threads. The transparent comparison std::less<> lets contains take a string_view
    // without building a string.
    static const std::set<std::string, std::less<>> stems = [] {
        std::set<std::string, std::less<>> all;
        // Stop words whose stems coincide are held once, so the set can be smaller than the array.
        for (std::string_view stop_word : k_stop_words)
            all.insert(stem_match_word(stop_word));
        return all;
    }();
    return stems.contains(word);
}

std::vector<std::string> filter_stop_words(const std::vector<std::string>& words) {
    std::vector<std::string> kept;
    for (const std::string& word : words)
        if (!is_stop_word(word))
            kept.push_back(word);
    return kept;
}

void drop_qualifier_words(std::vector<std::string>& words) {
    // Plain numbers are dropped here, so the object of "3 days" keeps only the stem of "days"; the
    // analysis records the figure separately as a quantity. "$20" is not all digits and stays.
    std::erase_if(words, [](const std::string& word) {
        return word.empty() || only_ascii_digits(word) || is_qualifier_word(word) || is_condition_word(word) ||
               is_negation_word(word);
    });
}

// Matches listed forms only: "ship" and "ships" give "deliver", "shipped" gives nothing. A new
// inflection needs an entry of its own.
std::optional<std::string_view> canonical_relation(std::string_view word) {
    for (const RelationWord& entry : k_relation_words)
        if (entry.word == word)
            return entry.relation;
    return std::nullopt;
}

// Asks the table through canonical_relation, so a word that passes this test is certain to have a
// relation.
bool is_relation_word(std::string_view word) { return canonical_relation(word).has_value(); }
bool is_negation_word(std::string_view word) { return support::contains(k_negation_words, word); }
bool is_qualifier_word(std::string_view word) { return support::contains(k_qualifier_words, word); }
bool is_condition_word(std::string_view word) { return support::contains(k_condition_words, word); }
bool is_third_party_word(std::string_view word) { return support::contains(k_third_party_words, word); }
bool is_first_party_word(std::string_view word) { return support::contains(k_first_party_words, word); }
bool is_modal_word(std::string_view word) { return support::contains(k_modal_words, word); }

}  // namespace tovik::facts
