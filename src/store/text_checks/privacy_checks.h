#pragma once
// The building blocks of every secret and privacy scan: which field names denote private
// data, and which texts hold a local file reference or a credential.

#include <cstddef>
#include <string_view>

namespace tovik::store {

// Folds the key to its ASCII letters and digits, lower-cased, and answers true when it
// contains "credential", "candidatecareer", "careerentry", "selectedentry",
// "resumecontent", "renderedresume", "coverlettercontent", "renderedcoverletter",
// "password", "secret" or "apikey"; ends in "token"; or equals "filepath", "sessionid",
// "localpath", "artifactid", "sourcerefs", "screenshotpath", "browserprofileid" or
// "candidateprofileid".
bool is_sensitive_field_key(std::string_view key);

// True when the privacy pattern matches anywhere in the text, ignoring letter case:
// a local file reference or a well-known token prefix after a delimiter, a bearer
// credential, a PEM private-key header, or "api_key=", "apikey=", "access_token=",
// "password=". The pattern is compiled once per process; any thread.
bool matches_privacy_pattern(std::string_view text);

// True when some word of `text` (split at Unicode white space) is at least `min_bytes`
// bytes long and begins with "sk-", the prefix of OpenAI secret API keys. Descriptions the
// user writes for an AI proposal are screened with it before anything leaves the machine.
bool has_secret_key_word(std::string_view text, std::size_t min_bytes);

}  // namespace tovik::store
