// The JSON value tests and extractors that other components use on provider replies,
// plan steps, export configurations and AI outputs.
#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "records/engine/json_value_extractors.h"

namespace tovik::records {
namespace {

nlohmann::json parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << value.error();
    return value ? *value : nlohmann::json();
}

TEST(GroupThreeJsonValueExtractors, AppendsOnlyTextBlocks) {
    std::string out;
    for (const char* block : {R"({"type":"text","text":"Hello "})", R"({"type":"Text","text":"no"})",
                              R"({"type":"text","text":5})", R"({"type":"image","text":"no"})", R"("text")",
                              R"({"text":"no"})", R"({"type":"text","text":"world"})"})
        append_text_content(parsed(block), out);
    EXPECT_EQ(out, "Hello world");
}

TEST(GroupThreeJsonValueExtractors, MatchesDraftingSteps) {
    struct Case {
        const char* name;
        const char* step;
        bool expected;
    };
    const Case cases[] = {
        {"matching", R"({"enabled":true,"displayType":"draft_message","workerStepIds":[1,"ws1"]})", true},
        {"enabled as text", R"({"enabled":"true","displayType":"draft_message","workerStepIds":["ws1"]})", false},
        {"enabled as one", R"({"enabled":1,"displayType":"draft_message","workerStepIds":["ws1"]})", false},
        {"disabled", R"({"enabled":false,"displayType":"draft_message","workerStepIds":["ws1"]})", false},
        {"other type", R"({"enabled":true,"displayType":"Draft_message","workerStepIds":["ws1"]})", false},
        {"other step", R"({"enabled":true,"displayType":"draft_message","workerStepIds":["ws2"]})", false},
        {"ids not a list", R"({"enabled":true,"displayType":"draft_message","workerStepIds":"ws1"})", false},
        {"not an object", R"([true,"draft_message",["ws1"]])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matches_drafting_step(parsed(c.step), "draft_message", "ws1"), c.expected);
    }
}

TEST(GroupThreeJsonValueExtractors, PortableExportKeys) {
    struct Case {
        const char* key;
        CriteriaOrigin criteria;
        bool kept;
    };
    const Case cases[] = {
        {"api_key", CriteriaOrigin::other, false},
        {"apiKey", CriteriaOrigin::other, false},
        {"API-KEY", CriteriaOrigin::other, false},
        {"x.apikey", CriteriaOrigin::other, true},
        {"workerId", CriteriaOrigin::other, false},
        {"worker_id", CriteriaOrigin::other, false},
        {"workerRunId", CriteriaOrigin::other, true},
        {"Candidate Profile Reference", CriteriaOrigin::other, false},
        {"token", CriteriaOrigin::other, false},
        {"tokens", CriteriaOrigin::other, true},
        {"session\xc2\xa0Id", CriteriaOrigin::other, false},  // the non-ASCII space is dropped
        {"s\xc3\xa9ssionId", CriteriaOrigin::other, true},     // so is the é: "sssionid"
        {"criteria", CriteriaOrigin::other, true},
        {"criteria", CriteriaOrigin::candidate_profile, false},
        {"criteriaSource", CriteriaOrigin::candidate_profile, false},
        {"Criteria", CriteriaOrigin::candidate_profile, true},
        {"Criteria", CriteriaOrigin::other, true},
        {"title", CriteriaOrigin::candidate_profile, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(is_portable_export_key_allowed(c.key, c.criteria), c.kept);
    }
    for (const char* blocked :
         {"token", "apikey", "secret", "filepath", "password", "workerid", "localpath", "profileid", "sessionid",
          "credential", "storedpath", "bearertoken", "connectionid", "credentialid", "profileroles", "renderedhtml",
          "authorization", "careerentries", "resumecontent", "careerentryids", "renderedresume", "secretreference",
          "candidateprofile", "profilestrengths", "selectedentryids", "documentreference", "candidateprofileid",
          "credentialreference", "profilecertifications", "approvedprofiledetails", "candidatecareerentries",
          "candidateprofilereference"}) {
        SCOPED_TRACE(blocked);
        EXPECT_FALSE(is_portable_export_key_allowed(blocked, CriteriaOrigin::other));
    }
}

TEST(GroupThreeJsonValueExtractors, CollectsValidatedDependencyFacts) {
    std::set<std::string> ids;
    for (const char* item : {R"({"validatedDependency":true,"factId":"f1","id":"no"})",
                             R"({"validatedDependency":true,"fact_id":"f2","id":"no"})",
                             R"({"validatedDependency":true,"id":"f3"})",
                             R"({"validatedDependency":true,"factId":7,"id":"no"})",
                             R"({"validatedDependency":true,"factId":null,"fact_id":"no"})",
                             R"({"validatedDependency":"true","factId":"no"})",
                             R"({"validatedDependency":false,"factId":"no"})", R"({"factId":"no"})",
                             R"({"validatedDependency":true,"factId":"f1"})", R"(["validatedDependency"])"})
        collect_validated_dependency_fact_id(parsed(item), ids);
    EXPECT_EQ(ids, (std::set<std::string>{"f1", "f2", "f3"}));
}

TEST(GroupThreeJsonValueExtractors, FindsGeneratedVideo) {
    const nlohmann::json element = parsed(
        R"({"type":"model_output","content":[{"type":"video","mime_type":"video/webm"},{"type":"text"},)"
        R"({"type":"video","mime_type":"video/mp4","id":1},{"type":"video","mime_type":"video/mp4","id":2}]})");
    const nlohmann::json* video = find_generated_video_content(element);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ((*video)["id"], 1);
    EXPECT_EQ(find_generated_video_content(parsed(R"({"type":"model_output","content":{"type":"video","mime_type":"video/mp4"}})")),
              nullptr);
    EXPECT_EQ(find_generated_video_content(parsed(R"({"type":"output","content":[{"type":"video","mime_type":"video/mp4"}]})")),
              nullptr);
    EXPECT_EQ(find_generated_video_content(parsed(R"({"type":"model_output","content":[{"type":"Video","mime_type":"video/mp4"}]})")),
              nullptr);
}

TEST(GroupThreeJsonValueExtractors, OrdersProvenanceSources) {
    const ProvenanceSourceEntry abcd{"a", "b", "c", "d"};
    const ProvenanceSourceEntry abcde{"a", "b", "c", "de"};
    EXPECT_TRUE(compare_provenance_source_entries(abcd, abcde));
    EXPECT_FALSE(compare_provenance_source_entries(abcde, abcd));
    EXPECT_FALSE(compare_provenance_source_entries(abcd, abcd));
    EXPECT_TRUE(compare_provenance_source_entries({"a", "z", "z", "z"}, {"ab", "a", "a", "a"}));
    // Bytes compare unsigned: a letter sorts before a non-ASCII byte.
    EXPECT_TRUE(compare_provenance_source_entries({"z", "", "", ""}, {"\xc3\xa9", "", "", ""}));

    std::vector<std::pair<ProvenanceSourceEntry, int>> entries = {
        {{"b", "", "", ""}, 0}, {{"a", "", "", ""}, 1}, {{"b", "", "", ""}, 2}, {{"a", "", "", ""}, 3}};
    std::stable_sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
        return compare_provenance_source_entries(x.first, y.first);
    });
    std::vector<int> order;
    for (const auto& entry : entries)
        order.push_back(entry.second);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}));
}

}  // namespace
}  // namespace tovik::records
