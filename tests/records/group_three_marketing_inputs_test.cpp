// Command inputs of marketing content, actions and publications, and of campaign status
// changes and edit bases.
#include <gtest/gtest.h>

#include "records/marketing/campaign_status_inputs.h"
#include "records/group_three_rows.h"
#include "records/marketing/marketing_content_inputs.h"
#include "records/marketing/marketing_publication_input.h"

namespace tovik::records {
namespace {

TEST(GroupThreeMarketingInputs, GenericCases) {
    expect_generic_cases<MarketingSourceInput>(
        R"({"workerId":"w","sourceType":"website","label":"Site","url":"https://a.example","content":null})");
    expect_generic_cases<MarketingDraftInput>(
        R"({"workerId":"w","format":"post","title":"T","content":"C","callToAction":"Buy","sourceRefs":["s1"],)"
        R"("claimAnnotations":[{"claim":"x"},2],"validation":{"ok":true},"intendedDestination":"feed",)"
        R"("intendedTime":1700000000000,"draftId":"d","origin":"user","originRequestId":"r"})");
    expect_generic_cases<MarketingArtifactInput>(
        R"({"workerId":"w","artifactType":"brand_brief","content":{"b":1,"a":[2]},"sourceRefs":["s"],)"
        R"("validation":null,"origin":"ai","artifactId":"a","originRequestId":"r"})");
    expect_generic_cases<StartMarketingActionInput>(
        R"({"workerId":"w","kind":"revise","format":"post","draftId":"d","revisionInstruction":"Shorter"})");
    expect_generic_cases<ScheduleMarketingPublicationInput>(
        R"({"versions":{"draftVersionId":"dv","mediaVersionIds":["m1"]},"draftId":"d","connectionId":"c",)"
        R"("scheduledFor":1700000000000})");
    expect_generic_cases<SetCampaignStatusInput>(R"({"id":"c","status":"paused"})");
    expect_generic_cases<CampaignEditBase>(R"({"versionId":"v","status":"active","name":"Launch"})");
}

TEST(GroupThreeMarketingInputs, SourcesDraftsAndArtifacts) {
    expect_rows<MarketingSourceInput>({
        {"four elements", R"(["w","website","Site",null])", "invalid length 4, expected struct MarketingSourceInput with 5 elements"},
        {"empty texts", R"({"workerId":"","sourceType":"","label":""})", reads},
    });

    const std::string draft = R"({"workerId":"w","format":"post","title":"T","content":"C")";
    expect_rows<MarketingDraftInput>({
        {"fractional time", draft + R"(,"intendedTime":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {"negative time", draft + R"(,"intendedTime":-1})", reads},
        {"time beyond i64", draft + R"(,"intendedTime":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"number among sources", draft + R"(,"sourceRefs":["s",1]})", "invalid type: integer `1`, expected a string"},
        {"empty sources", draft + R"(,"sourceRefs":[]})", reads},
        {"null sources", draft + R"(,"sourceRefs":null})", "invalid type: null, expected a sequence"},
        {"null annotations", draft + R"(,"claimAnnotations":null})", "invalid type: null, expected a sequence"},
        {"twelve elements", R"(["w","post","T","C",null,[],[],null,null,null,null,null])", reads},
        {"eleven elements", R"(["w","post","T","C",null,[],[],null,null,null,null])",
         "invalid length 11, expected struct MarketingDraftInput with 13 elements"},
        {"five elements", R"(["w","post","T","C",null])", "invalid length 7, expected struct MarketingDraftInput with 13 elements"},
        {"seven elements", R"(["w","post","T","C",null,[],[]])", "invalid length 7, expected struct MarketingDraftInput with 13 elements"},
    });
    EXPECT_FALSE(read_ok<MarketingDraftInput>(R"(["w","post","T","C",null,[],[],null,null,null,null,null])")
                     .origin_request_id.has_value());
    EXPECT_FALSE(read_ok<MarketingDraftInput>(draft + R"(,"validation":null})").validation.has_value());

    const std::string artifact = R"({"workerId":"w","artifactType":"content_plan")";
    expect_rows<MarketingArtifactInput>({
        {"without content", artifact + "}", "missing field `content`"},
        {"seven elements", R"(["w","content_plan",{},[],null,null,null])", reads},
        {"three elements", R"(["w","content_plan",{}])", "invalid length 4, expected struct MarketingArtifactInput with 8 elements"},
        {"number among sources", artifact + R"(,"content":1,"sourceRefs":[1]})", "invalid type: integer `1`, expected a string"},
    });
    EXPECT_EQ(read_ok<MarketingArtifactInput>(artifact + R"(,"content":"plain"})").content, "plain");
    auto null_content = read_ok<MarketingArtifactInput>(artifact + R"(,"content":null,"validation":5})");
    EXPECT_TRUE(null_content.content.is_null());
    EXPECT_EQ(null_content.validation, nlohmann::json(5));
    EXPECT_TRUE(read_ok<MarketingArtifactInput>(R"(["w","content_plan",{},[],null,null,null])").source_refs.empty());
}

TEST(GroupThreeMarketingInputs, ActionsAndPublications) {
    expect_rows<StartMarketingActionInput>({
        {"worker alone", R"({"workerId":"w"})", reads},
        {"numeric kind", R"({"workerId":"w","kind":5})", "invalid type: integer `5`, expected a string"},
        {"null kind", R"({"workerId":"w","kind":null})", reads},
        {"four elements", R"(["w",null,null,null])", "invalid length 4, expected struct StartMarketingActionInput with 5 elements"},
        {"six elements", R"(["w",null,null,null,null,null])", "invalid length 6, expected fewer elements in array"},
    });

    const std::string tail = R"(,"draftId":"d","connectionId":"c","scheduledFor":1})";
    const std::string refused = ", expected `draftVersionId` or `mediaVersionIds`";
    expect_rows<ScheduleMarketingPublicationInput>({
        {"without versions", R"({"draftId":"d","connectionId":"c","scheduledFor":1})", reads},
        {"null versions", R"({"versions":null)" + tail, reads},
        {"empty object", "{}", "missing field `draftId`"},
        {"empty versions object", R"({"versions":{})" + tail, "missing field `draftVersionId`"},
        {"empty versions array", R"({"versions":[])" + tail, "invalid length 0, expected struct DeliveryVersions with 2 elements"},
        {"versions as text", R"({"versions":"v")" + tail, "invalid type: string \"v\", expected struct DeliveryVersions"},
        {"note inside versions", R"({"versions":{"draftVersionId":"dv","mediaVersionIds":[],"note":"n"})" + tail,
         "unknown field `note`" + refused},
        {"only a note inside versions", R"({"versions":{"note":"n"})" + tail, "unknown field `note`" + refused},
        {"note at the top", R"({"note":"n")" + tail, reads},
        {"no media versions", R"({"versions":{"draftVersionId":"dv","mediaVersionIds":[]})" + tail, reads},
        {"media versions left out", R"({"versions":{"draftVersionId":"dv"})" + tail, "missing field `mediaVersionIds`"},
        {"null media versions", R"({"versions":{"draftVersionId":"dv","mediaVersionIds":null})" + tail,
         "invalid type: null, expected a sequence"},
        {"fractional time", R"({"draftId":"d","connectionId":"c","scheduledFor":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {"time as text", R"({"draftId":"d","connectionId":"c","scheduledFor":"1"})", "invalid type: string \"1\", expected i64"},
        {"null time", R"({"draftId":"d","connectionId":"c","scheduledFor":null})", "invalid type: null, expected i64"},
        {"negative time", R"({"draftId":"d","connectionId":"c","scheduledFor":-5})", reads},
        {"three elements", R"([null,"d","c"])", "invalid length 3, expected struct ScheduleMarketingPublicationInput with 4 elements"},
        {"versions first", R"([["dv",["m"]],"d","c",7])", reads},
    });
    auto publication = read_ok<ScheduleMarketingPublicationInput>(R"([null,"d","c",7])");
    EXPECT_FALSE(publication.versions.has_value());
    EXPECT_EQ(publication.connection_id, "c");
    EXPECT_EQ(publication.scheduled_for, 7);
    auto delivered = read_ok<ScheduleMarketingPublicationInput>(R"([["dv",["m"]],"d","c",7])");
    ASSERT_TRUE(delivered.versions.has_value());
    EXPECT_EQ(delivered.versions->media_version_ids, std::vector<std::string>{"m"});
}

TEST(GroupThreeMarketingInputs, CampaignStatusAndEditBase) {
    expect_rows<SetCampaignStatusInput>({
        {"empty status", R"({"id":"c","status":""})", reads},
        {"numeric status", R"({"id":"c","status":1})", "invalid type: integer `1`, expected a string"},
        {"three elements", R"(["c","active","x"])", "invalid length 3, expected fewer elements in array"},
        {"extra key", R"({"id":"c","status":"active","reason":"x"})", reads},
    });
    expect_rows<CampaignEditBase>({
        {"without name", R"({"versionId":"v","status":"active"})", "missing field `name`"},
        {"three texts", R"(["v","active","Launch"])", reads},
    });
    auto base = read_ok<CampaignEditBase>(R"(["v","active","Launch"])");
    EXPECT_EQ(base.version_id, "v");
    EXPECT_EQ(base.status, "active");
    EXPECT_EQ(base.name, "Launch");
}

}  // namespace
}  // namespace tovik::records
