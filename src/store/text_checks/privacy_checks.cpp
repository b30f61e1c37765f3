#include "store/text_checks/privacy_checks.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <re2/re2.h>

#include "support/text.h"

namespace tovik::store {
namespace {

// White space here is the Unicode White_Space property, not only ASCII, and a word
// character is any letter, mark, digit or connector: RE2's \s, \S and \b are ASCII-only,
// so the classes are spelled out.
#define TOVIK_WS "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define TOVIK_DELIMITER "(?:^|[" TOVIK_WS "\"'\\x{201C}\\x{2018}`=:(\\[{},;<>])"

// Three alternatives: local file references, credential prefixes (OpenAI secret keys,
// Google API keys, GitHub classic and fine-grained tokens, Slack bot and user tokens),
// and credential forms.
constexpr const char* privacy_pattern =
    "(?i)"
    TOVIK_DELIMITER
    "(?:file:[/\\\\]|/(?:Users|private|home|Volumes)/|~(?:[a-z0-9_.-]+)?/|\\$(?:HOME|\\{HOME\\})/"
    "|%(?:USERPROFILE|APPDATA|LOCALAPPDATA)%[/\\\\]|[a-z]:[/\\\\]|\\\\\\\\[^\\\\/" TOVIK_WS "]+"
    "\\\\[^\\\\/" TOVIK_WS "])"
    "|"
    TOVIK_DELIMITER
    "(?:sk-|AIza|ghp_|github_pat_|xox[bp]-)"
    "|"
    "(?:^|[^\\pL\\pM\\pN\\p{Pc}])bearer[" TOVIK_WS "]+[^" TOVIK_WS "]"
    "|-----BEGIN (?:[A-Z]+ )?PRIVATE KEY-----"
    "|(?:api_?key|access_token|password)=";

#undef TOVIK_DELIMITER
#undef TOVIK_WS

const RE2& compiled_privacy_pattern() {
    static const RE2 pattern = [] {
        RE2::Options options;
        options.set_log_errors(false);
        return RE2(privacy_pattern, options);
    }();
    if (!pattern.ok()) {
        std::fputs("valid marketplace privacy patterns\n", stderr);
        std::abort();
    }
    return pattern;
}

}  // namespace

bool is_sensitive_field_key(std::string_view key) {
    std::string folded;
    folded.reserve(key.size());
    for (unsigned char c : key) {
        if (c >= 'A' && c <= 'Z')
            folded += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            folded += static_cast<char>(c);
    }
    // "careerentries" is listed beside "careerentry" because the plural does not contain
    // the singular ("...entr-ies"), and a list of career entries is as private as one.
    static constexpr std::array<std::string_view, 12> contained = {
        "credential",     "candidatecareer",    "careerentry",        "careerentries",
        "selectedentry",  "resumecontent",      "renderedresume",     "coverlettercontent",
        "renderedcoverletter", "password",      "secret",             "apikey"};
    static constexpr std::array<std::string_view, 8> whole = {
        "filepath",   "sessionid",  "localpath",      "artifactid",
        "sourcerefs", "screenshotpath", "browserprofileid", "candidateprofileid"};
    for (std::string_view word : contained)
        if (folded.find(word) != std::string::npos)
            return true;
    if (folded.ends_with("token"))
        return true;
    for (std::string_view word : whole)
        if (folded == word)
            return true;
    return false;
}

bool matches_privacy_pattern(std::string_view text) {
    return RE2::PartialMatch(text, compiled_privacy_pattern());
}

bool has_secret_key_word(std::string_view text, std::size_t min_bytes) {
    const std::u32string code_points = support::decode_utf8(text);
    std::u32string word;
    auto is_key = [&] {
        const std::string bytes = support::encode_utf8(word);
        return bytes.size() >= min_bytes && bytes.starts_with("sk-");
    };
    for (char32_t code_point : code_points) {
        if (!support::is_white_space(code_point)) {
            word += code_point;
            continue;
        }
        if (is_key())
            return true;
        word.clear();
    }
    return is_key();
}

}  // namespace tovik::store
