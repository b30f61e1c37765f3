/*
 * Finds the phrase of a status code by binary search in a constant table sorted by code. The
 * search relies on that order, so a new entry must go in at its numeric place; one put elsewhere
 * could be missed or hide others. The views handed out point at string literals, so they stay
 * valid for the whole run of the program.
 */
#include "support/http_status_words.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tovik::support {

namespace {

// The HTTP status code registry (RFC 9110 and the RFCs that added codes since), in order
// of code. Libraries name only some codes ("Unknown Error" for 429 in libsoup), so the
// words come from here.
constexpr std::pair<int, std::string_view> k_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::string_view http_reason_phrase(int status) {
    // Finds the first entry whose code is not below the status. The comparison takes an entry on
    // the left and a bare number on the right, so no pair has to be built for the search.
    auto found = std::lower_bound(std::begin(k_phrases), std::end(k_phrases), status,
                                  [](const auto& entry, int code) { return entry.first < code; });
    // The end test must come first, since a status above 511 leaves no entry to look at. A gap
    // lands on the next higher code: 418 stops at 421, which differs, so the result is empty.
    return found != std::end(k_phrases) && found->first == status ? found->second : std::string_view();
}

}  // namespace tovik::support
