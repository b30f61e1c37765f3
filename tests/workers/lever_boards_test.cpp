// Lever job board addresses that a posting reader may follow.

#include "workers/plans/lever_boards.h"

#include <gtest/gtest.h>

namespace tovik::workers {
namespace {

TEST(LeverBoards, AcceptsOnlyOnePathSegmentOnTheSecureHosts) {
    struct Case {
        const char* input;
        std::optional<std::string> expected;
    };
    // The accepted rows show that a closing slash and the query are kept while the fragment is
    // dropped: `acme?team=x#open` becomes `acme?team=x`. Each refused row breaks one rule, such as
    // a plain http address, a port, a login, a second path segment or a dot in the segment.
    const Case cases[] = {
        {"https://jobs.lever.co/acme", "https://jobs.lever.co/acme"},
        {"https://jobs.eu.lever.co/acme-eu_2/", "https://jobs.eu.lever.co/acme-eu_2/"},
        {"https://jobs.lever.co/acme?team=x#open", "https://jobs.lever.co/acme?team=x"},
        {"http://jobs.lever.co/acme", std::nullopt},
        {"https://jobs.lever.co:8443/acme", std::nullopt},
        {"https://user:pw@jobs.lever.co/acme", std::nullopt},
        {"https://jobs.lever.co/acme/123", std::nullopt},
        {"https://jobs.lever.co/", std::nullopt},
        {"https://jobs.lever.co/ac.me", std::nullopt},
        {"https://lever.co/acme", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // An expected `nullopt` means the address is refused.
        EXPECT_EQ(normalize_lever_board_url(c.input), c.expected);
    }
}

}  // namespace
}  // namespace tovik::workers
