#pragma once
// The fixed English word lists by which fact texts are read: stop words, relation words
// and their canonical relations, negation, qualifier, condition, third-party, first-party
// and modal words. Every test compares whole words byte for byte. Pure, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::facts {

// Whether `word` equals the stem (`stem_match_word`) of one of the 95 stop words. Callers
// pass stems when they want inflected forms to meet: "thi" is a stop word, "this" is not.
bool is_stop_word(std::string_view word);

// The words of `words` that are not stop words (as `is_stop_word`), in order, repeats kept.
std::vector<std::string> filter_stop_words(const std::vector<std::string>& words);

// Removes, in place and keeping the order of the rest, every word that is empty, that
// consists only of the digits 0 to 9, or that is one of the qualifier, condition or
// negation words (the 39 words that make a statement conditional, partial or negative).
void drop_qualifier_words(std::vector<std::string>& words);

// The canonical relation ("offer", "include", "deliver" ...) of a relation word such as
// "ships" or "has"; nothing for a word that expresses no relation.
std::optional<std::string_view> canonical_relation(std::string_view word);

bool is_relation_word(std::string_view word);
bool is_negation_word(std::string_view word);
bool is_qualifier_word(std::string_view word);
bool is_condition_word(std::string_view word);
bool is_third_party_word(std::string_view word);
bool is_first_party_word(std::string_view word);
bool is_modal_word(std::string_view word);

}  // namespace tovik::facts
