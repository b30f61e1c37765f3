// Command inputs of marketing handoffs and profiles, campaign programs and creative media.
#include <gtest/gtest.h>

#include "records/marketing/campaign_inputs.h"
#include "records/marketing/creative_inputs.h"
#include "records/group_two_rows.h"
#include "records/marketing/marketing_inputs.h"
#include "records/engine/usize_kind.h"

namespace tovik::records {
namespace {

// The samples fill in optional parts as well, such as versions, base and brandContext, which the
// tests below drop or set to null. Where a sample spans two literals, the compiler joins them, so
// the comma between keys has to sit inside one of them.
TEST(GroupTwoMarketingInputs, GenericCases) {
    expect_generic_cases<ScheduleMarketingHandoffInput>(
        R"({"draftId":"d","scheduledFor":1700000000000,"versions":{"draftVersionId":"v","mediaVersionIds":["m"]},)"
        R"("requestId":"q"})");
    expect_generic_cases<MarketingDraftDeliveryInput>(
        R"({"id":"d","intendedDestination":"Manual handoff","intendedTime":5})");
    expect_generic_cases<ConfirmFactInput>(R"({"workerId":"w","statement":"We ship in 2 days"})");
    expect_generic_cases<MarketingProfileInput>(
        R"({"workerId":"w","goal":"g","audience":"a","formats":["newsletter"],)"
        R"("cadence":{"scheduleType":"weekly","scheduleConfig":{}},"approvalPolicy":"always_ask",)"
        R"("brandContext":{"tone":"warm"}})");
    expect_generic_cases<SaveCampaignBlueprintInput>(
        R"({"id":"c1","base":{"versionId":"v","status":"active","name":"Launch"},"name":"Launch","status":"draft",)"
        R"("creationMode":"manual","definition":{"slots":[]},"externalKind":"k","externalId":"x"})");
    expect_generic_cases<RunCampaignNowInput>(R"({"id":"c1","requestId":"q","slotId":"s"})");
    expect_generic_cases<CampaignHistoryPage>(R"({"through":-5,"size":12})");
    expect_generic_cases<SetCampaignOccurrenceCreativeInput>(
        R"({"occurrenceId":"o1","artifactId":"a1","mediaType":"image"})");
    expect_generic_cases<MediaNodeBudgetRequest>(R"({"workerId":"w","planStepId":"marketing-image"})");
    expect_generic_cases<SaveMediaNodeBudgetInput>(
        R"({"workerId":"w","planStepId":"p","maxRequestCostUsd":0.5,"maxDailyCostUsd":5,"max7DayCostUsd":20,)"
        R"("max30DayCostUsd":60})");
    expect_generic_cases<CreativeArtifactReviewInput>(R"({"artifactId":"a1","action":"approve"})");
    expect_generic_cases<CreativeArtifactRequest>(R"({"artifactId":"a1","versionId":"v1"})");
    expect_generic_cases<ImportStepMediaInput>(
        R"({"workerId":"w","planStepId":"p","stepType":"image_generation","inputMode":"user_supplied","title":"t",)"
        R"("originalFilename":"photo.png","mimeType":"image/png","dataBase64":"AAAA"})");
}

TEST(GroupTwoMarketingInputs, HandoffDeliveryAndProfile) {
    // Serves as the reference for the next check: the written form of a handoff that has just its
    // two required keys.
    const std::string bare = write_text(value_of<ScheduleMarketingHandoffInput>(R"({"draftId":"d","scheduledFor":1700000000000})"));
    // Null versions, a null requestId and the unknown connectionId must leave no trace. If one of
    // them were stored and written back, the text would differ from the bare form.
    EXPECT_EQ(write_text(value_of<ScheduleMarketingHandoffInput>(
                  R"({"draftId":"d","scheduledFor":1700000000000,"versions":null,"requestId":null,"connectionId":"c"})")),
              bare);
    // The nested versions follow their own rules once present: mediaVersionIds is required but may
    // be empty, and the array form works at that level too. For the outer array, three elements
    // are too few even though the fourth, requestId, could be left out of an object.
    expect_value_rows<ScheduleMarketingHandoffInput>({
        {"time as text", R"({"draftId":"d","scheduledFor":"1700000000000"})",
         "invalid type: string \"1700000000000\", expected i64"},
        {"fractional time", R"({"draftId":"d","scheduledFor":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {"versions as text", R"({"draftId":"d","scheduledFor":1,"versions":"ver-1"})",
         "invalid type: string \"ver-1\", expected struct DeliveryVersions"},
        {"versions without media", R"({"draftId":"d","scheduledFor":1,"versions":{"draftVersionId":"ver-1"}})",
         "missing field `mediaVersionIds`"},
        {"versions as array", R"({"draftId":"d","scheduledFor":1,"versions":["v",[]]})", reads},
        {"three elements", R"(["d",1,null])", "invalid length 3, expected struct ScheduleMarketingHandoffInput with 4 elements"},
    });
    EXPECT_FALSE(value_of<MarketingDraftDeliveryInput>(
                     R"({"id":"d","intendedDestination":"Manual handoff","intendedTime":null})")
                     .intended_time.has_value());
    // With several fields missing, the error names the first in field order, so {} reports
    // workerId and not statement.
    expect_value_rows<ConfirmFactInput>({
        {"no statement", R"({"workerId":"w"})", "missing field `statement`"},
        {"empty", "{}", "missing field `workerId`"},
    });

    // Four keys are enough here. The formats become an empty list, while the approval policy and
    // the brand context stay unset, so callers can tell that no choice was made.
    auto profile = value_of<MarketingProfileInput>(R"({"workerId":"w","goal":"g","audience":"a","cadence":{}})");
    EXPECT_TRUE(profile.formats.empty());
    EXPECT_FALSE(profile.approval_policy || profile.brand_context);
    // The cadence is kept as raw JSON, so null counts as a given value and is stored as null.
    // Leaving the key out is an error, as the first row below shows.
    EXPECT_TRUE(value_of<MarketingProfileInput>(R"({"workerId":"w","goal":"g","audience":"a","cadence":null})")
                    .cadence.is_null());
    // Null has a different effect here than for the cadence: it empties the optional and is not
    // stored as a JSON null.
    EXPECT_FALSE(value_of<MarketingProfileInput>(
                     R"({"workerId":"w","goal":"g","audience":"a","cadence":{},"brandContext":null})")
                     .brand_context.has_value());
    // The last two array elements may be missing, so five suffice. With three elements, formats at
    // index 3 falls back to its default and reading fails at cadence, index 4; the message
    // therefore says length 4 although the array holds three. With four elements it fails at the
    // same point, and the number happens to match.
    expect_value_rows<MarketingProfileInput>({
        {"no cadence", R"({"workerId":"w","goal":"g","audience":"a"})", "missing field `cadence`"},
        {"null formats", R"({"workerId":"w","goal":"g","audience":"a","cadence":{},"formats":null})",
         "invalid type: null, expected a sequence"},
        {"brand context of any kind", R"({"workerId":"w","goal":"g","audience":"a","cadence":{},"brandContext":"x"})",
         reads},
        {"five elements", R"(["w","grow sales","makers",["newsletter"],{}])", reads},
        {"three elements", R"(["w","grow sales","makers"])",
         "invalid length 4, expected struct MarketingProfileInput with 7 elements"},
        {"four elements", R"(["w","grow sales","makers",[]])",
         "invalid length 4, expected struct MarketingProfileInput with 7 elements"},
    });
}

TEST(GroupTwoMarketingInputs, Campaigns) {
    // New campaigns can send null for id, base and the external pair, which has the same effect as
    // leaving those keys out.
    auto fresh = value_of<SaveCampaignBlueprintInput>(
        R"({"id":null,"base":null,"name":"Launch","status":"draft","creationMode":"manual","definition":{},)"
        R"("externalKind":null,"externalId":null})");
    EXPECT_FALSE(fresh.id || fresh.base || fresh.external_kind);
    // Holds the four required keys and leaves the object open, so each use adds its own base and
    // the closing brace.
    const std::string head = R"({"name":"Launch","status":"draft","creationMode":"manual","definition":{})";
    EXPECT_EQ(value_of<SaveCampaignBlueprintInput>(head + R"(,"base":{"versionId":"ver-1","status":"active","name":"Launch"}})")
                  .base->version_id,
              "ver-1");
    // The definition has to be present but may be null, as it can hold JSON of different kinds.
    // When name, status and mode are all missing, the error names name. The array form needs eight
    // elements: stopping before externalId gives seven and fails, although that last value may be
    // null. A nested base can be an array too, in the order versionId, status, name.
    expect_value_rows<SaveCampaignBlueprintInput>({
        {"base as text", head + R"(,"base":"ver-1"})", "invalid type: string \"ver-1\", expected struct CampaignEditBase"},
        {"base without name", head + R"(,"base":{"versionId":"ver-1","status":"active"}})", "missing field `name`"},
        {"no definition", R"({"name":"Launch","status":"draft","creationMode":"manual"})", "missing field `definition`"},
        {"null definition", R"({"name":"Launch","status":"draft","creationMode":"manual","definition":null})", reads},
        {"no name, status or mode", R"({"definition":{}})", "missing field `name`"},
        {"base as array", R"([null,["v","active","Launch"],"Launch","draft","manual",{},null,null])", reads},
        {"seven elements", R"([null,null,"Launch","draft","manual",{},null])",
         "invalid length 7, expected struct SaveCampaignBlueprintInput with 8 elements"},
    });
    auto run = value_of<RunCampaignNowInput>(R"({"id":"c1"})");
    EXPECT_FALSE(run.request_id || run.slot_id);

    auto page = value_of<CampaignHistoryPage>(R"({"size":12})");
    EXPECT_FALSE(page.through.has_value());
    EXPECT_EQ(page.size, std::optional<Usize>(Usize{12}));
    // The null fills the place of through, so 12 lands in size. Without it, 12 would be read as
    // through.
    EXPECT_EQ(write_text(value_of<CampaignHistoryPage>("[null, 12]")), write_text(page));
    // Both fields are optional, so an empty object is a valid page request and a default size has
    // to come from the code that uses it.
    EXPECT_FALSE(value_of<CampaignHistoryPage>("{}").size.has_value());
    // The size is unsigned and through is signed, so -1 is refused for the one while -5 reads for
    // the other. The messages differ as well: -1 is an integer out of range, an invalid value,
    // whereas 1.5 is an invalid type.
    expect_value_rows<CampaignHistoryPage>({
        {"negative size", R"({"size":-1})", "invalid value: integer `-1`, expected usize"},
        {"fractional size", R"({"size":1.5})", "invalid type: floating point `1.5`, expected usize"},
        {"negative through", R"({"through":-5})", reads},
        {"text", R"("latest")", "invalid type: string \"latest\", expected struct CampaignHistoryPage"},
    });

    EXPECT_FALSE(value_of<SetCampaignOccurrenceCreativeInput>(
                     R"({"occurrenceId":"o1","artifactId":null,"mediaType":"video"})")
                     .artifact_id.has_value());
    // Artifact and media type are given in the wrong order here and still read, because both are
    // strings and the array form goes by position alone. "image" ends up as the artifact id.
    // Reordering the fields of this type would silently change the meaning of such arrays.
    auto swapped = value_of<SetCampaignOccurrenceCreativeInput>(R"(["o1","image","a1"])");
    EXPECT_EQ(swapped.artifact_id, std::optional<std::string>("image"));
    EXPECT_EQ(swapped.media_type, "a1");
    expect_value_rows<SetCampaignOccurrenceCreativeInput>({
        {"no media type", R"({"occurrenceId":"o1","artifactId":"a1"})", "missing field `mediaType`"},
    });
}

TEST(GroupTwoMarketingInputs, CreativeMedia) {
    // The ceiling per request may be null, unlike the three for longer periods. Whole numbers in
    // the JSON are read into floating-point fields, so 5 becomes 5.0.
    auto budget = value_of<SaveMediaNodeBudgetInput>(
        R"({"workerId":"w","planStepId":"marketing-image","maxRequestCostUsd":null,"maxDailyCostUsd":5,)"
        R"("max7DayCostUsd":20,"max30DayCostUsd":60})");
    EXPECT_FALSE(budget.max_request_cost_usd.has_value());
    EXPECT_EQ(budget.max_daily_cost_usd, 5.0);
    EXPECT_EQ(budget.max_7_day_cost_usd, 20.0);
    EXPECT_EQ(budget.max_30_day_cost_usd, 60.0);
    // Just the two identifying members, without braces; each row adds both braces itself.
    const std::string step = R"("workerId":"w","planStepId":"p")";
    // With no ceilings at all, the error names the daily one, since the request ceiling before it
    // may be absent. Reading checks the type and not the range: -2.5 and 0 both pass, so code that
    // enforces a budget cannot assume positive numbers.
    expect_value_rows<SaveMediaNodeBudgetInput>({
        {"no seven-day ceiling", "{" + step + R"(,"maxDailyCostUsd":5,"max30DayCostUsd":60})",
         "missing field `max7DayCostUsd`"},
        {"no ceilings", "{" + step + "}", "missing field `maxDailyCostUsd`"},
        {"ceiling as text", "{" + step + R"(,"maxDailyCostUsd":"5","max7DayCostUsd":1,"max30DayCostUsd":1})",
         "invalid type: string \"5\", expected f64"},
        {"null ceiling", "{" + step + R"(,"maxDailyCostUsd":null,"max7DayCostUsd":1,"max30DayCostUsd":1})",
         "invalid type: null, expected f64"},
        {"negative ceiling", "{" + step + R"(,"maxDailyCostUsd":-2.5,"max7DayCostUsd":0,"max30DayCostUsd":1})", reads},
    });
    // A request without a version leaves the field empty, so the two cases stay distinguishable
    // for the caller.
    EXPECT_FALSE(value_of<CreativeArtifactRequest>(R"({"artifactId":"a1"})").version_id.has_value());
    expect_value_rows<CreativeArtifactReviewInput>({
        {"no action", R"({"artifactId":"a1"})", "missing field `action`"},
    });
    // When worker and data are both missing, workerId is reported, as it comes first in field
    // order. In the array form the title is the fifth element and needs a null to hold its place;
    // leaving it out would shift the file name, type and data by one. Dropping the data at the end
    // leaves seven of eight elements, which is refused by length and not by field name.
    expect_value_rows<ImportStepMediaInput>({
        {"null title", R"({"workerId":"w","planStepId":"p","stepType":"t","inputMode":"m","title":null,)"
                       R"("originalFilename":"f","mimeType":"image/png","dataBase64":"AAAA"})",
         reads},
        {"no data", R"({"workerId":"w","planStepId":"p","stepType":"t","inputMode":"m","originalFilename":"f",)"
                    R"("mimeType":"image/png"})",
         "missing field `dataBase64`"},
        {"no worker and no data", R"({"planStepId":"p","stepType":"t","inputMode":"m","originalFilename":"f",)"
                                  R"("mimeType":"image/png"})",
         "missing field `workerId`"},
        {"array", R"(["w","step-1","image_generation","user_supplied",null,"photo.png","image/png","AAAA"])", reads},
        {"array without data", R"(["w","step-1","image_generation","user_supplied",null,"photo.png","image/png"])",
         "invalid length 7, expected struct ImportStepMediaInput with 8 elements"},
    });
}

}  // namespace
}  // namespace tovik::records
