// The hand-over of a website step to the page: the job's time limit and the dispatch
// script that carries the job and the fallback report.

#include "browser/pane/page_step_jobs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovik::browser {
namespace {

// A wait of 100000 gives 115000, a margin of 15000 over its length. The same sum for 2000 would be
// 17000, which is raised to the floor of 20000, and for 200000 it would be 215000, which is held
// to 150000.
TEST(PageStepJobs, TheTimeLimitFollowsAWaitsLengthWithinItsBounds) {
    struct Case {
        const char* name;
        const char* step_type;
        // Kept as JSON text so that the parser decides the number's type, as the huge, negative
        // and fractional rows need.
        const char* config;
        std::int64_t limit;
    } cases[] = {
        {"a click", "click", R"({"selector":"#a"})", 20000},
        {"a short wait", "wait", R"({"milliseconds":2000})", 20000},
        {"no wait at all", "wait", R"({"milliseconds":0})", 20000},
        {"a long wait", "wait", R"({"milliseconds":100000})", 115000},
        {"a wait past the page's own", "wait", R"({"milliseconds":200000})", 150000},
        {"a huge wait", "wait", R"({"milliseconds":18446744073709551615})", 150000},
        {"a negative wait", "wait", R"({"milliseconds":-5})", 20000},
        {"a wait written as text", "wait", R"({"milliseconds":"50000"})", 20000},
        {"a fractional wait", "wait", R"({"milliseconds":50000.5})", 20000},
        {"a wait without length", "wait", R"({})", 20000},
    };
    // The huge wait is the largest unsigned 64-bit number: adding 15000 to it unchecked would wrap
    // round to 14999 and end at the floor instead of the ceiling. Text and fractions do not count
    // as a length, or 50000 would give 65000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(website_action_time_limit_ms(c.step_type, nlohmann::json::parse(c.config)), c.limit);
    }
}

TEST(PageStepJobs, TheDispatchScriptCarriesTheJobAndTheFallbackAsLiterals) {
    // Texts that would break a script written by hand, or look like the placeholders.
    nlohmann::json config = {{"selector", "a[title=\"x\"]"}, {"text", "__TOVIK_FALLBACK__ </script> '\\"}};
    nlohmann::json approved = {{"url", "https://a.example/</script>"}, {"element", "Send \"now\""}, {"kind", "button"}};
    // The job holds pointers to config and approved, so both must outlive the building of the
    // script.
    PageStepJob job{"profile \"1\"", "run_1", "sr_1", 2, "enter_text", &config, std::set<std::string>{"https://a.example"},
                    &approved};
    std::string script = build_job_dispatch_script(job);

    // Captures the script by reference, so after the rebuild at the end it reads the new text.
    auto literal_after = [&](std::string_view marker) {
        auto start = script.find(marker);
        EXPECT_NE(start, std::string::npos) << marker;
        start += marker.size();
        // Takes the rest of the line less its last character, the semicolon, so the literal must
        // stay on one line. Parsing without exceptions lets a broken literal fail with the whole
        // script shown.
        auto parsed = nlohmann::json::parse(script.substr(start, script.find('\n', start) - start - 1), nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << script;
        return parsed;
    };
    nlohmann::json sent = literal_after("const job = ");
    // Equality also proves that the placeholder-like text inside config came through unreplaced.
    EXPECT_EQ(sent, (nlohmann::json{{"runId", "run_1"},
                                    {"stepRunId", "sr_1"},
                                    {"attemptNumber", 2},
                                    {"stepType", "enter_text"},
                                    {"config", config},
                                    {"allowedWebsiteOrigins", {"https://a.example"}},
                                    {"approvedPage", approved}}));
    auto fallback_at = script.find("args: ");
    ASSERT_NE(fallback_at, std::string::npos);
    // Six is the length of the marker. Searching for the closing brackets from the end keeps the
    // same characters inside a text from cutting the literal short.
    auto fallback = nlohmann::json::parse(script.substr(fallback_at + 6, script.rfind("});") - fallback_at - 6));
    EXPECT_EQ(fallback["input"]["profileId"], "profile \"1\"");
    EXPECT_EQ(fallback["input"]["success"], false);
    EXPECT_EQ(fallback["input"]["errorMessage"],
              "The website automation bridge did not become ready. Reopen the browser and retry this step.");
    EXPECT_FALSE(fallback["input"].contains("outputJson"));

    // An unset scope must arrive as null, which stays distinct from a list without entries.
    job.allowed_website_origins.reset();
    script = build_job_dispatch_script(job);
    EXPECT_TRUE(literal_after("const job = ")["allowedWebsiteOrigins"].is_null());
}

}  // namespace
}  // namespace tovik::browser
