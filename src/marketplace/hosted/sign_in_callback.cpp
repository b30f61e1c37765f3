/*
 * Decides from text alone, without a socket, whether one HTTP request head is the callback of the
 * running sign-in. The head is split into method, target and fields, and these are then checked
 * from the outside in: method, host, target prefix, query parameters, state and issuer, and last
 * the error or the code. The outcome tells apart a refused request, a sentence that ends the
 * attempt and a usable code.
 */
#include "marketplace/hosted/sign_in_callback.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "marketplace/hosted/client_checks.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::marketplace::hosted {

namespace {

// The request line is not counted, so 32 fields pass and a 33rd refuses the whole head.
constexpr std::size_t k_most_header_fields = 32;

struct RequestHead {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
};

// Tests both the method and the field names, so a space before the colon, as in "Host :", refuses
// the head.
bool is_token_character(char c) {
    return support::is_ascii_alphanumeric(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An HTTP/1.x request line and its header fields; none when the head is incomplete or
// any line is malformed.
std::optional<RequestHead> parse_head(std::string_view head) {
    if (!head.ends_with("\r\n\r\n"))
        return std::nullopt;
    // Removes the last line's CR LF together with the blank line, so the split below yields no
    // empty line at the end. A blank line further up does yield one, which has no colon and is
    // refused.
    head.remove_suffix(4);
    std::vector<std::string_view> lines;
    // The text after the last CR LF is pushed before the loop ends, so `lines` is never empty and
    // front() is valid even for an empty head.
    for (std::size_t at = 0;;) {
        std::size_t end = head.find("\r\n", at);
        lines.push_back(head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos)
            break;
        at = end + 2;
    }
    RequestHead parsed;
    std::string_view first = lines.front();
    std::size_t space = first.find(' ');
    std::size_t last_space = first.rfind(' ');
    if (space == std::string_view::npos || last_space == space)
        return std::nullopt;
    parsed.method = std::string(first.substr(0, space));
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4.
    // Any further space lands inside the target and is refused below.
    parsed.target = std::string(first.substr(space + 1, last_space - space - 1));
    std::string_view version = first.substr(last_space + 1);
    if (parsed.method.empty() || !std::ranges::all_of(parsed.method, is_token_character) || parsed.target.empty() ||
        parsed.target.find(' ') != std::string::npos ||
        (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return std::nullopt;
    if (lines.size() - 1 > k_most_header_fields)
        return std::nullopt;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        std::size_t colon = line.find(':');
        // The test for colon 0 is needed because all_of is true for an empty name.
        if (colon == 0 || colon == std::string_view::npos ||
            !std::ranges::all_of(line.substr(0, colon), is_token_character))
            return std::nullopt;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        parsed.fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return parsed;
}

}  // namespace

CallbackOutcome parse_sign_in_callback(std::string_view head, std::string_view expected_state,
                                       std::string_view redirect_uri, std::string_view issuer) {
    auto request = parse_head(head);
    if (!request || request->method != "GET")
        return CallbackNotAccepted{};
    auto redirect = support::Url::parse(redirect_uri);
    if (!redirect || !redirect->port_number())
        return CallbackFinal{"Invalid callback address."};
    const std::string expected_host = "127.0.0.1:" + std::to_string(*redirect->port_number());
    int hosts = 0;
    bool host_matches = false;
    for (const auto& [name, value] : request->fields) {
        if (support::equals_ignoring_ascii_case(name, "host")) {
            ++hosts;
            host_matches = value == expected_host;
        }
        // Either field announces a body, so even "Content-Length: 0" is refused.
        if (support::equals_ignoring_ascii_case(name, "content-length") ||
            support::equals_ignoring_ascii_case(name, "transfer-encoding"))
            return CallbackNotAccepted{};
    }
    // Counting the fields refuses a repeated Host even when both values match.
    if (hosts != 1 || !host_matches)
        return CallbackNotAccepted{};
    // The prefix is 16 characters long and includes the question mark, so the bare path without a
    // query is refused.
    if (request->target.size() < 16 || !request->target.starts_with("/oauth/callback?"))
        return CallbackNotAccepted{};
    auto callback = support::Url::parse("http://" + expected_host + request->target);
    if (!callback)
        return CallbackFinal{"Invalid callback."};
    std::map<std::string, std::string, std::less<>> parameters;
    // emplace fails on a name already present, so any repeated parameter, even one not used below,
    // refuses the request instead of leaving a choice between two values.
    for (support::FormPair& pair : callback->search_params())
        if (!parameters.emplace(std::move(pair.name), std::move(pair.value)).second)
            return CallbackNotAccepted{};
    // Null means absent, which differs from present but empty. The pointers stay valid because the
    // map is not changed after this.
    auto value_of = [&](std::string_view name) -> const std::string* {
        auto found = parameters.find(name);
        return found == parameters.end() ? nullptr : &found->second;
    };
    const std::string* state = value_of("state");
    const std::string* iss = value_of("iss");
    // Comes before the error and code are looked at, so neither counts unless it arrives with this
    // attempt's state and the configured issuer.
    if (!state || *state != expected_state || !iss || *iss != issuer)
        return CallbackNotAccepted{};
    const std::string* code = value_of("code");
    // The presence of the parameter is enough; its text is not shown. An error together with a
    // code contradicts itself and is refused.
    if (value_of("error")) {
        if (code)
            return CallbackNotAccepted{};
        return CallbackFinal{"Sign-in was not completed. Return to Tovik to try again."};
    }
    if (!code || code->empty() || code->size() > 4096 || has_control_character(*code))
        return CallbackNotAccepted{};
    return CallbackCode{*code};
}

}  // namespace tovik::marketplace::hosted
