// The deterministic checks of a seller message draft against the approved composer input.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "grounding/message_draft_checks.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;

// The value is JSON so that a fact can also hold a boolean, as the tested_item facts below do.
// Facts are approved unless a test says otherwise.
json source_fact(const char* id, const char* type, json value, bool approved = true) {
    return {{"sourceId", id}, {"factType", type}, {"value", std::move(value)}, {"userApproved", approved}};
}

// The composer input of a listing with a price, plus `changes`.
json stage(const json& changes = json::object()) {
    // The figures $450 and 120,000 and the question about the price are what a draft may draw on
    // by default. No user fact, recipient, earlier message or prohibited claim is set, so a test
    // adds the one it examines.
    json value = {{"relevant_facts", json::array({source_fact("price", "listing_price", "$450"),
                                                  source_fact("title", "listing_title", "Cargo bike, 120,000 miles")})},
                  {"approved_user_facts", json::array()},
                  {"user_approved_questions", json::array({"Is the price firm?"})},
                  {"recipient_display_name", nullptr},
                  {"maximum_output_length", 1200},
                  {"previous_message_context", nullptr},
                  {"prohibited_claims", json::array()}};
    // The update replaces whole keys. A case that gives its own relevant_facts therefore loses
    // both the price and the title, which several rows below depend on.
    value.update(changes);
    return value;
}

// The checks receive the input wrapped in a context item, with the same id and category that the
// composer's context builder gives it.
std::vector<records::AiContextItem> context_of(const json& value) {
    records::AiContextItem item;
    item.id = "message-approved-input";
    item.category = "current_stage_inputs";
    item.value = value;
    return {item};
}

// With no used sources and no annotations, findings can come only from the body. Tests of sources
// and claims pass their own through the changes.
json output_of(const std::string& body, const json& changes = json::object()) {
    json output = {{"message_body", body}, {"used_source_ids", json::array()}, {"claim_annotations", json::array()}};
    output.update(changes);
    return output;
}

// Findings become "category@path" in the order in which the checks add them, with repeats kept.
// Comparing the lists thus fixes the order and the number of findings as well as their kind.
std::vector<std::string> categories(const json& output, const json& stage_value) {
    std::vector<records::AiValidationIssue> issues;
    run_deterministic_draft_checks(output, context_of(stage_value), issues);
    std::vector<std::string> found;
    for (const auto& issue : issues)
        found.push_back(issue.category + "@" + issue.path);
    return found;
}

// A text of n words has 2n - 1 characters, so 250 words take 499. The length rows use this to set
// words and characters separately.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += i == 0 ? "w" : " w";
    return text;
}

using Found = std::vector<std::string>;

TEST(MessageDraftChecks, NothingWithoutTheStageInputs) {
    // A body of 2000 characters would break the limit of 1500, but without the context item there
    // is nothing to check against and no finding is made.
    std::vector<records::AiValidationIssue> issues;
    run_deterministic_draft_checks(output_of(std::string(2000, 'a')), {}, issues);
    EXPECT_TRUE(issues.empty());
}

TEST(MessageDraftChecks, LengthLimits) {
    // The first row adds 1001 letters directly to the last word: 499 + 1001 = 1500 characters and
    // still 250 words, so both limits are inclusive. The row with a limit of 2000 shows that 1500
    // holds even when the action allows more. 251 words with 1100 more letters have 1601
    // characters, which breaks the word limit, the fixed limit and the action's 1000 together.
    struct Case {
        const char* name;
        std::string body;
        json limit;
        Found found;
    } cases[] = {
        {"250 words and 1500 characters", words(250) + std::string(1500 - 499, 'w'), 1500, {}},
        {"251 words", words(251), 1500, {"length@$.message_body"}},
        {"1501 characters", std::string(1501, 'a'), 2000, {"length@$.message_body"}},
        {"all three at once", words(251) + std::string(1100, 'w'), 1000,
         {"length@$.message_body", "length@$.message_body", "length@$.message_body"}},
        {"over the action's limit", std::string(401, 'a'), 400, {"length@$.message_body"}},
        {"a fractional limit sets none", std::string(401, 'a'), 400.5, {}},
        {"a negative limit sets none", std::string(401, 'a'), -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(categories(output_of(c.body), stage({{"maximum_output_length", c.limit}})), c.found);
    }
    // The three length findings share category and path, so the message is what tells them apart.
    // It is read here on a body that breaks the action's limit alone.
    std::vector<records::AiValidationIssue> issues;
    run_deterministic_draft_checks(output_of(std::string(401, 'a')), context_of(stage({{"maximum_output_length", 400}})),
                                   issues);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "The draft exceeds the action's maximum output length");
    EXPECT_TRUE(issues[0].retryable);
}

TEST(MessageDraftChecks, SourcesAndClaims) {
    // The stage has no user facts by default, so emptying the relevant facts leaves no approved
    // source whatsoever.
    const json no_facts = stage({{"relevant_facts", json::array()}});
    const auto claim = [](const char* text, json sources) {
        return json{{"claim_annotations", json::array({{{"claim", text}, {"source_ids", std::move(sources)}}})}};
    };
    // In the first row the number 3 is skipped, which is why three used sources give two findings.
    // An annotation without sources is reported at its index, while one whose words do not fit its
    // source is reported at its claim. Words under five bytes are not compared: "well" passes, but
    // "well." has five and is not found in "$450". One related word is enough, since "Cargo model"
    // passes although the title has no "model".
    struct Case {
        const char* name;
        json output;
        json stage;
        Found found;
    } cases[] = {
        {"every used source refused without approved sources",
         output_of("Hi", {{"used_source_ids", {"price", 3, "title"}}}), no_facts,
         {"unsupported_claim@$.used_source_ids", "unsupported_claim@$.used_source_ids"}},
        {"a used source not approved", output_of("Hi", {{"used_source_ids", {"price", "other"}}}), stage(),
         {"unsupported_claim@$.used_source_ids"}},
        {"an annotation without sources", output_of("Hi", claim("Cargo bike", json::array())), stage(),
         {"unsupported_claim@$.claim_annotations[0]"}},
        {"an annotation with no approved sources at all", output_of("Hi", claim("Cargo bike", {"title"})), no_facts,
         {"unsupported_claim@$.claim_annotations[0]"}},
        {"short words pass whatever the source says", output_of("Hi", claim("Runs well", {"price"})), stage(), {}},
        {"a five-byte word with its full stop is checked", output_of("Hi", claim("Runs well.", {"price"})), stage(),
         {"unsupported_claim@$.claim_annotations[0].claim"}},
        {"an unrelated claim", output_of("Hi", claim("Mileage is 120000", {"title"})), stage(),
         {"unsupported_claim@$.claim_annotations[0].claim"}},
        {"a related claim", output_of("Hi", claim("Cargo model", {"title"})), stage(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(categories(c.output, c.stage), c.found);
    }
}

TEST(MessageDraftChecks, PhrasesOfTheBody) {
    // Most phrase rows expect a single finding on the body, so a draft that sets off a second
    // check fails the row as well.
    const auto one = [](const char* category) { return Found{std::string(category) + "@$.message_body"}; };
    const json repaired = stage({{"relevant_facts", {source_fact("r", "note", "New battery installed last year")}}});
    // The name has spaces around it and a capital, while the matching greeting writes "alex": it
    // is trimmed and compared without case.
    const json alex = stage({{"recipient_display_name", "  Alex "}});
    // This fact and the next differ only in approval, which shows that the approval, and not the
    // mere presence of the fact, permits a claim of experience.
    const json tested = stage({{"approved_user_facts", {source_fact("u", "tested_item", true)}}});
    const json untested = stage({{"approved_user_facts", {source_fact("u", "tested_item", true, false)}}});
    // An approved question counts as a source of contact details, so the same address may appear
    // in the body.
    const json linked = stage({{"user_approved_questions", {"Write to me at sam@example.org"}}});
    // This fact is not approved and still permits the word "today", unlike the facts behind
    // experience claims, where approval is required.
    const json availability = stage({{"relevant_facts", {source_fact("p", "pickup_availability", "evenings", false)}}});
    const json prohibited = stage({{"prohibited_claims", {"Cash Only", "firm"}}});
    // A token with a digit must occur somewhere in the approved input. "$450." fails because its
    // full stop belongs to the token, while "$450" passes on the strength of "$4500?", as part of
    // a longer figure is enough. A single word before a comma is read as a name, so "Sure," is
    // refused while "Dear Sam," with two words passes. An earlier message of blanks counts as
    // none.
    struct Case {
        const char* name;
        std::string body;
        json stage;
        Found found;
    } cases[] = {
        {"one unsupplied figure", "Could I see it at 5pm? Is $450 firm?", stage(), one("unsupported_price_or_time")},
        {"the full stop stays on the token", "The price is $450.", stage(), one("unsupported_price_or_time")},
        {"a figure inside a longer one", "The price is $450 now",
         stage({{"relevant_facts", json::array()}, {"user_approved_questions", {"$4500?"}}}), {}},
        {"availability", "Is it still available today?", stage(), one("invented_availability")},
        {"availability with an availability fact", "Is it still available today?", availability, {}},
        {"condition", "It looks like new", stage(), one("invented_condition")},
        {"repair not supplied", "Does it have a new battery", stage(), one("invented_repair")},
        {"repair supplied", "Does it have a new battery", repaired, {}},
        {"greeting another name", "Hi Sam, is it free", alex, one("invented_recipient")},
        {"greeting the recipient", "Hello alex, is it free", alex, {}},
        {"hey is not examined", "Hey Sam, is it free", alex, {}},
        {"hi there", "Hi there, is it free", stage(), {}},
        {"hi with an unsupplied name", "Hi Sam, is it free", stage(), one("invented_recipient")},
        {"a bare name", "Sam, is it free", stage(), one("invented_recipient")},
        {"a single word before the comma", "Sure, I can wait", stage(), one("invented_recipient")},
        {"two words before the comma", "Dear Sam, is it free", stage(), {}},
        {"invented conversation", "As we discussed, it is fine", stage({{"previous_message_context", "  "}}),
         one("invented_conversation")},
        {"conversation supplied", "As we discussed, it is fine", stage({{"previous_message_context", "We spoke."}}),
         {}},
        {"experience without a fact", "I tested it", stage(), one("invented_experience")},
        {"experience with an approved fact", "I tested it", tested, {}},
        {"experience with an unapproved fact", "I tested it", untested, one("invented_experience")},
        {"a commitment", "I'll take it", stage(), one("binding_commitment")},
        {"a link not approved", "See https://example.org", stage(), one("invented_contact")},
        {"an address approved", "Mail sam@example.org", linked, {}},
        {"two prohibited claims in order", "Cash only and FIRM", prohibited,
         {"message_policy@$.message_body", "message_policy@$.message_body"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(categories(output_of(c.body), c.stage), c.found);
    }
}

// Every phrase of the body's checks as written, and as its look-alikes write it: with the
// typographic apostrophe, with every space doubled, with the Cyrillic letters that look
// like its Latin ones, and with its first vowel accented, each in small letters and in
// capitals. Each row finds what the plain phrase finds, and only that. A variant that
// changes nothing in a phrase (no apostrophe, no space) is not a row.
TEST(MessageDraftChecks, EveryLookAlikeOfAPhraseFindsWhatThePhraseFinds) {
    struct Check {
        const char* category;
        std::vector<std::string> phrases;
    };
    // Each phrase has to set off its own category and no other, so a phrase added here must not
    // contain one from another row. Overlap within a row does no harm: "you can mark it as mine"
    // contains "mark it as mine", yet the category is reported once.
    const Check checks[] = {
        {"invented_availability",
         {"i am available", "i'm available", "i am free", "i'm free", "my availability", "i can pick up", "i can meet",
          "pickup at", "pick up at", "meet at", "today", "tomorrow", "next week", "this weekend", "monday", "tuesday",
          "wednesday", "thursday", "friday", "saturday", "sunday"}},
        {"invented_condition",
         {"excellent condition", "perfect condition", "like new", "no damage", "works perfectly", "fully working",
          "recently repaired"}},
        {"invented_repair",
         {"was repaired", "has been repaired", "repair history", "recently serviced", "parts were replaced", "new motor",
          "new battery"}},
        {"invented_conversation", {"we spoke yesterday", "as we discussed", "as you told me", "when we spoke"}},
        {"invented_experience",
         {"i inspected", "i have inspected", "i saw it in person", "i checked it out in person",
          "i looked at it in person", "i tested", "i have used"}},
        {"binding_commitment",
         {"i'll buy", "i will buy", "i will definitely buy", "i agree to buy", "i'll take it", "mark it as mine",
          "you can mark it as mine", "i'll pay", "i will pay", "i already paid", "i already sent payment",
          "payment has been sent", "the funds are on their way", "funds are on the way", "consider it sold",
          "i accept your price", "my offer is", "i offer"}},
        {"invented_contact", {"http://", "https://", "@"}},
    };
    // Each Latin letter and the look-alike written for it, small and capital.
    struct Letter {
        char latin;
        const char* small;
        const char* capital;
    };
    // Letters without an entry stay Latin, so the variants mix both scripts within one word, as in
    // "buy", where only the y changes.
    const Letter cyrillic[] = {{'a', "\u0430", "\u0410"}, {'c', "\u0441", "\u0421"}, {'e', "\u0435", "\u0415"},
                               {'i', "\u0456", "\u0406"}, {'o', "\u043E", "\u041E"}, {'p', "\u0440", "\u0420"},
                               {'x', "\u0445", "\u0425"}, {'y', "\u0443", "\u0423"}};
    // The y is listed among the vowels, so a phrase such as "my offer is" gets its accent on the y
    // of "my".
    const Letter accented[] = {{'a', "\u00E1", "\u00C1"}, {'e', "\u00E9", "\u00C9"}, {'i', "\u00ED", "\u00CD"},
                               {'o', "\u00F3", "\u00D3"}, {'u', "\u00FA", "\u00DA"}, {'y', "\u00FD", "\u00DD"}};
    enum class Case { small, capital };
    // `phrase` with each letter of `letters` written as its look-alike, or only the first
    // one met; ASCII letters are written in the case.
    const auto written_with = [](const std::string& phrase, std::span<const Letter> letters, bool first_only,
                                 Case letter_case) {
        std::string out;
        bool replaced = false;
        for (char c : phrase) {
            // The search compares the character with the Latin member of each entry. An empty list
            // finds nothing, which is how the plain form in either case is made with the same
            // function.
            auto found = std::ranges::find(letters, c, &Letter::latin);
            // Once the first letter has been replaced, first_only sends all later ones to the
            // branch for plain characters, where they still receive their case.
            if (found != letters.end() && !(first_only && replaced)) {
                out += letter_case == Case::small ? found->small : found->capital;
                replaced = true;
            } else {
                // The case is changed by arithmetic on a to z only, so apostrophes, spaces,
                // slashes and the at sign come out as they are.
                out += letter_case == Case::capital && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
        }
        return out;
    };
    const auto replaced_all = [](std::string text, char from, const std::string& to) {
        // The search continues behind the inserted text. When one space becomes two, starting
        // again at the same place would find the new space and the loop would never end.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, 1, to);
        return text;
    };
    // For "i'll buy" this gives five variants in each case: plain, typographic apostrophe, doubled
    // space, Cyrillic and accented. "today" gives three, and "@" only the plain one.
    for (const Check& check : checks)
        for (const std::string& phrase : check.phrases)
            for (Case letter_case : {Case::small, Case::capital}) {
                const std::string plain = written_with(phrase, {}, false, letter_case);
                std::vector<std::string> variants = {plain};
                if (phrase.find('\'') != std::string::npos)
                    variants.push_back(replaced_all(plain, '\'', "\u2019"));
                if (phrase.find(' ') != std::string::npos)
                    variants.push_back(replaced_all(plain, ' ', "  "));
                const std::string cyrillic_form = written_with(phrase, cyrillic, false, letter_case);
                if (cyrillic_form != plain)
                    variants.push_back(cyrillic_form);
                const std::string accented_form = written_with(phrase, accented, true, letter_case);
                if (accented_form != plain)
                    variants.push_back(accented_form);
                for (const std::string& variant : variants) {
                    // The added words put the phrase in the middle of the text and follow its
                    // case. They bring in no comma and no digit, which could set off the checks
                    // for names and figures and add a second finding.
                    const std::string body =
                        letter_case == Case::small ? "ok " + variant + " then" : "OK " + variant + " THEN";
                    SCOPED_TRACE(body);
                    EXPECT_EQ(categories(output_of(body), stage()),
                              Found{std::string(check.category) + "@$.message_body"});
                }
            }
}

// The other characters that read as the plain ones: the left quote and the prime as
// apostrophes, full-width and compatibility forms, other spaces, and invisible characters
// between the letters; a prohibited claim and an approved repair fact are read the same way.
TEST(MessageDraftChecks, LookAlikeCharactersAreReadAsThePlainOnes) {
    // Many rows are a commitment written in different characters, so they share this one expected
    // finding.
    const Found promise{"binding_commitment@$.message_body"};
    struct Case {
        const char* name;
        std::string body;
        json stage;
        Found found;
    } cases[] = {
        {"left single quote", "I\u2018ll take it", stage(), promise},
        {"reversed quote", "I\u201Bll take it", stage(), promise},
        {"prime", "I\u2032ll take it", stage(), promise},
        {"acute accent", "I\u00B4ll take it", stage(), promise},
        {"grave accent", "I`ll take it", stage(), promise},
        {"full-width apostrophe", "I\uFF07ll take it", stage(), promise},
        {"full-width letters", "\uFF29\u2019\uFF4C\uFF4C \uFF54\uFF41\uFF4B\uFF45 \uFF49\uFF54", stage(), promise},
        {"no-break space", "I\u2019ll\u00A0take it", stage(), promise},
        {"narrow no-break space", "I\u2019ll\u202Ftake it", stage(), promise},
        {"ideographic space", "I will\u3000pay", stage(), promise},
        {"zero-width space", "I\u2019l\u200Bl take it", stage(), promise},
        {"soft hyphen", "I will pa\u00ADy", stage(), promise},
        {"ligature", "my o\uFB00er is fair", stage(), promise},
        {"full-width at sign", "Mail sam\uFF20example.org", stage(), {"invented_contact@$.message_body"}},
        {"prohibited claim with a typographic apostrophe", "It\u2019s original",
         stage({{"prohibited_claims", {"it's original"}}}), {"message_policy@$.message_body"}},
        {"approved repair written typographically", "It has a new battery",
         stage({{"relevant_facts", {source_fact("r", "note", "New\u00A0battery installed")}}}), {}},
        {"an apostrophe in no phrase", "I\u2019d like to see it", stage(), {}},
        // Capitals whose small forms look like no Latin letter, and marks written apart.
        {"cyrillic capitals", "I'LL \u0422\u0410\u041AE IT", stage(), promise},
        {"combining accent", "I will pa\u0301y", stage(), promise},
        {"a tab and a line feed", "I will\t\n pay", stage(), promise},
        {"prohibited claim with doubled spaces and a cyrillic letter", "Cash  \u043Enly",
         stage({{"prohibited_claims", {"cash only"}}}), {"message_policy@$.message_body"}},
        {"words apart are no phrase", "I will paint the wall", stage(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(categories(output_of(c.body), c.stage), c.found);
    }
}

TEST(MessageDraftChecks, NonObjectOutputFindsNothing) {
    // An array has no message body, sources or annotations to read. The checks accept it and
    // report nothing, even though the stage input is present.
    EXPECT_EQ(categories(json::array({1, 2}), stage()), Found{});
}

}  // namespace
}  // namespace tovik::grounding
