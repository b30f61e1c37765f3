// The forms that the command inputs of this group share with neighbouring records:
// their array forms, the rows that name them in command inputs, the step predicate of
// the run-readiness report and the HTML of tailored document lists.
#include <gtest/gtest.h>

#include "records/runs/agent_drafts.h"
#include "records/ai/ai_assistant_inputs.h"
#include "records/ai/ai_provider_inputs.h"
#include "records/marketing/campaign_inputs.h"
#include "records/jobs/candidate_inputs.h"
#include "records/marketing/creative_inputs.h"
#include "records/group_three_rows.h"
#include "records/marketing/handoff_records.h"
#include "records/runs/information_request.h"
#include "records/jobs/job_document_html.h"
#include "records/marketing/marketing_inputs.h"
#include "records/marketplace/marketplace_records.h"
#include "records/runs/page_report_inputs.h"
#include "records/workers/plan_definition.h"
#include "records/workers/plan_version.h"
#include "records/ai/prompt_inputs.h"
#include "records/workers/readiness_steps.h"
#include "records/marketplace/run_authority_records.h"
#include "records/runs/run_views.h"
#include "records/runs/shared_question_tools.h"
#include "records/workers/worker_records.h"
#include "records/workers/worker_step_inputs.h"

namespace tovik::records {
namespace {

// Makes an array of count nulls, placed after the elements in head if there are any. The head is a
// bare list without brackets, and count does not include its elements: nulls(2, "\"w\"") gives
// ["w",null,null], which has three.
std::string nulls(size_t count, std::string head = "") {
    std::string text = "[" + head;
    // A length of 1 means that only the bracket has been written, so no comma is needed yet. With
    // a head the text is already longer, and the first null gets its comma.
    for (size_t i = 0; i < count; ++i)
        text += (text.size() > 1 ? "," : "") + std::string("null");
    return text + "]";
}

TEST(GroupThreeNeighbourRecords, WorkerDefinition) {
    // Holds the four required keys without either brace, so a row can add keys after it. It
    // already contains an empty steps list, which matters to rows that give steps again.
    const std::string body = R"("name":"n","purpose":"p","scheduleType":"manual","steps":[])";
    // An optional key may be missing from an object, but its place must be filled in an array: []
    // fails at length 0 although the first element may be null. The template version must fit u32,
    // so 4294967296, one above the maximum, is an invalid value. The failing step row repeats
    // steps after the empty list in body, and the expected fault comes from the second list, so
    // the later value counts there.
    expect_rows<WorkerInput>({
        {"empty object", "{}", "missing field `name`"},
        {"without schedule type", R"({"name":"n","purpose":"p","steps":[]})", "missing field `scheduleType`"},
        {"without steps", R"({"name":"n","purpose":"p","scheduleType":"manual"})", "missing field `steps`"},
        {"null steps", R"({"name":"n","purpose":"p","scheduleType":"manual","steps":null})",
         "invalid type: null, expected a sequence"},
        {"no steps", "{" + body + "}", reads},
        {"negative template version", "{" + body + R"(,"templateVersion":-1})", "invalid value: integer `-1`, expected u32"},
        {"template version beyond u32", "{" + body + R"(,"templateVersion":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {"template version as text", "{" + body + R"(,"templateVersion":"1"})", "invalid type: string \"1\", expected u32"},
        {"null template version", "{" + body + R"(,"templateVersion":null,"id":null})", reads},
        {"snake case recipe", "{" + body + R"(,"recipe_json":5})", reads},
        {"faulty name and status", R"({"name":1,"status":2})", "invalid type: integer `1`, expected a string"},
        {"failing step", "{" + body + R"(,"steps":[{"stepType":"t","label":"l"}]})", "missing field `configJson`"},
        {"empty array", "[]", "invalid length 0, expected struct WorkerInput with 12 elements"},
        {"five elements", R"([null,null,null,"n","p"])", "invalid length 5, expected struct WorkerInput with 12 elements"},
        {"twelve elements", R"([null,null,null,"n","p",null,null,"manual",null,null,[],null])", reads},
        {"thirteen elements", R"([null,null,null,"n","p",null,null,"manual",null,null,[],null,null])",
         "invalid length 13, expected fewer elements in array"},
    });
    // The snake case key is not the name the reader looks for. It is passed over like any unlisted
    // key, so the member with that very name stays unset even when the value is a text.
    EXPECT_FALSE(read_ok<WorkerInput>("{" + body + R"(,"recipe_json":"{}"})").recipe_json.has_value());

    expect_rows<StepInput>({
        {"three texts", R"({"stepType":"t","label":"l","configJson":"{}","extra":1})", reads},
        {"four elements", R"([null,"t","l","{}"])", "invalid length 4, expected struct StepInput with 5 elements"},
    });
    // An absent enabled flag stays unset rather than becoming true or false, so code that uses the
    // step can tell "not given" from "switched off".
    auto step = read_ok<StepInput>(R"({"stepType":"t","label":"l","configJson":"{}"})");
    EXPECT_FALSE(step.id.has_value());
    EXPECT_FALSE(step.is_enabled.has_value());
}

TEST(GroupThreeNeighbourRecords, ReadinessSteps) {
    // Sets only the three members that vary between the cases; the rest of the step keeps its
    // defaults.
    auto step = [](std::string id, std::string type, bool enabled) {
        WorkerStep s;
        s.id = std::move(id);
        s.step_type = std::move(type);
        s.is_enabled = enabled;
        return s;
    };
    // The first case meets all the conditions, and each later one breaks a single condition. Steps
    // b and c are in the set, so they fail only through the disabled flag and the type; d is
    // enabled and of the right type but not listed. An empty set counts as no step listed, not as
    // no restriction.
    const std::set<std::string> ids = {"a", "b", "c"};
    EXPECT_TRUE(is_readiness_step(step("a", "open_page", true), ids));
    EXPECT_FALSE(is_readiness_step(step("b", "open_page", false), ids));
    EXPECT_FALSE(is_readiness_step(step("c", "call_task", true), ids));
    EXPECT_FALSE(is_readiness_step(step("d", "open_page", true), ids));
    EXPECT_FALSE(is_readiness_step(step("a", "open_page", true), {}));
}

TEST(GroupThreeNeighbourRecords, PlanAndBrowserNeighbours) {
    // The eighth element has no fallback, and a ninth is refused, so the array must have exactly
    // eight.
    expect_rows<ResponsibilityNodeConnection>({
        {"seven texts", R"(["c","a","o","b","i","t","artifact"])",
         "invalid length 7, expected struct ResponsibilityNodeConnection with 8 elements"},
        {"nine elements", R"(["c","a","o","b","i","t","artifact",true,1])", "invalid length 9, expected fewer elements in array"},
    });
    // A plan element standing in the array form of the record that holds it.
    const std::string version_head = R"(["pv","w",1,null,"draft",)";
    // The head has five elements and this tail six, so the plan between them is the sixth of
    // twelve. Keeping that place right is what lets the rows show faults of the plan itself rather
    // than of the record around it.
    const std::string version_tail = R"(,"change","editor","user","valid",1,null])";
    // The nested plan takes either form whatever the form of its holder. As an object it needs
    // only the four keys shown, while by position its eleven places are all filled, with nulls and
    // empty lists where nothing is given.
    expect_rows<ResponsibilityPlanVersion>({
        {"plan as number", version_head + "5" + version_tail, "invalid type: integer `5`, expected struct ResponsibilityPlanDefinition"},
        {"plan by position", version_head + R"([1,"w","Plan",null,null,null,[],[],[],"valid",[]])" + version_tail, reads},
        {"plan object", version_head + R"({"version":1,"workerId":"w","title":"Plan","validationState":"valid"})" + version_tail, reads},
    });
    // The integer 5 is accepted for a floating point field and becomes 5.0. The reverse does not
    // hold in these records: a whole float such as 2.0 is refused where an integer is expected.
    auto binding = read_ok<NavigationBinding>(
        R"({"navigationId":"n","documentId":"d","documentStartedAt":5,"runId":"r","stepRunId":"s","attemptNumber":1})");
    EXPECT_EQ(binding.document_started_at, 5.0);
    EXPECT_FALSE(binding.queue_item_id.has_value());
    // The first element may be a fraction, unlike the times in the job queue and history cursors.
    // The type again appears in messages as "struct Cursor".
    expect_rows<ShortlistCursor>({
        {"three elements", R"([0.5,1,"i"])", reads},
        {"two elements", R"([0.5,1])", "invalid length 2, expected struct Cursor with 3 elements"},
        {"as text", R"("c")", "invalid type: string \"c\", expected struct Cursor"},
    });
    // The request time can be left out of the object, but the array must hold a null in its place.
    // A null for the whole record is an error, not an empty approval.
    expect_rows<BrowserActionApproval>({
        {"without request time", R"({"stepRunId":"s","attemptCount":1,"repairRevision":0})", reads},
        {"three elements", R"(["s",1,0])", "invalid length 3, expected struct BrowserActionApproval with 4 elements"},
        {"four elements", R"(["s",1,0,null])", reads},
        {"null", "null", "invalid type: null, expected struct BrowserActionApproval"},
    });
}

TEST(GroupThreeNeighbourRecords, AiNeighbours) {
    // The key is the third element and the only one of the five that these rows show to be
    // required. A generalModel of the wrong type does no harm, because the name is not listed and
    // its value is never checked.
    expect_rows<GoogleConfigurationInput>({
        {"general model skipped", R"({"apiKey":"k","generalModel":5})", reads},
        {"five elements", R"([null,null,"k",null,null])", reads},
        {"null key", R"([null,null,null,null,null])", "invalid type: null, expected a string"},
        {"four elements", R"([null,null,"k",null])", "invalid length 4, expected struct GoogleConfigurationInput with 5 elements"},
    });
    // All ten filters accept null, so nulls(10) is a filter that sets nothing. One null fewer
    // already fails.
    expect_rows<AiInspectorFilters>({
        {"ten nulls", nulls(10), reads},
        {"nine nulls", nulls(9), "invalid length 9, expected struct AiInspectorFilters with 10 elements"},
        {"as text", R"("abc")", "invalid type: string \"abc\", expected struct AiInspectorFilters"},
    });
    // One and two elements give the same message. With one, the list at the second place falls
    // back to empty and the third place is missing; with two, the third is missing directly. Both
    // report length 2.
    expect_rows<NodeBuilderAiInput>({
        {"description alone", R"(["d"])", "invalid length 2, expected struct NodeBuilderAiInput with 3 elements"},
        {"two elements", R"(["d",[]])", "invalid length 2, expected struct NodeBuilderAiInput with 3 elements"},
        {"three elements", R"(["d",[],null])", reads},
    });
    // The third place, the list of editable fields, has a fallback, so two elements are reported
    // as length 3, the same as three elements. With one element the missing second place has no
    // fallback and the length is 1. A null list is still refused: the fallback applies to a list
    // left out, not to a null.
    expect_rows<NodeSettingsAiInput>({
        {"instruction and type", R"({"instruction":"Use the sale page","stepType":"open_page"})", reads},
        {"only type", R"({"stepType":"t"})", "missing field `instruction`"},
        {"only instruction", R"({"instruction":"i"})", "missing field `stepType`"},
        {"null fields", R"({"instruction":"i","stepType":"t","editableFields":null})", "invalid type: null, expected a sequence"},
        {"field as text", R"({"instruction":"i","stepType":"t","editableFields":["url"]})",
         "invalid type: string \"url\", expected struct NodeEditableFieldInput"},
        {"field by position", R"({"instruction":"i","stepType":"t","editableFields":[["url","Address","url"]]})", reads},
        {"two elements", R"(["i","t"])", "invalid length 3, expected struct NodeSettingsAiInput with 4 elements"},
        {"three elements", R"(["i","t",[]])", "invalid length 3, expected struct NodeSettingsAiInput with 4 elements"},
        {"one element", R"(["i"])", "invalid length 1, expected struct NodeSettingsAiInput with 4 elements"},
        {"five elements", R"(["i","t",[],null,1])", "invalid length 5, expected fewer elements in array"},
    });
    EXPECT_TRUE(read_ok<NodeSettingsAiInput>(R"({"instruction":"i","stepType":"t"})").editable_fields.empty());
    expect_rows<StepEditorRequest>({
        {"four texts", R"(["w","s","t","c"])", reads},
        {"three texts", R"(["w","s","t"])", "invalid length 3, expected struct StepEditorRequest with 4 elements"},
    });
}

TEST(GroupThreeNeighbourRecords, MediaNeighbours) {
    // Ends before the daily limit so that each row can give, omit or spoil it. The zero and the
    // negative cost are there to show that reading checks types, not amounts.
    const std::string node = R"({"workerId":"w","planStepId":"p","max7DayCostUsd":0,"max30DayCostUsd":-1)";
    // The request limit may be absent or null, but the daily limit is required. A number in quotes
    // is not converted.
    expect_rows<SaveMediaNodeBudgetInput>({
        {"without request limit", node + R"(,"maxDailyCostUsd":12})", reads},
        {"null request limit", node + R"(,"maxDailyCostUsd":1,"maxRequestCostUsd":null})", reads},
        {"without daily limit", node + "}", "missing field `maxDailyCostUsd`"},
        {"text limit", node + R"(,"maxDailyCostUsd":"5"})", "invalid type: string \"5\", expected f64"},
        {"five elements", R"(["w","p",null,1,2])", "invalid length 5, expected struct SaveMediaNodeBudgetInput with 6 elements"},
    });
    // The limit is written as the integer 12 and must arrive as the floating point value 12.0.
    EXPECT_EQ(read_ok<SaveMediaNodeBudgetInput>(node + R"(,"maxDailyCostUsd":12})").max_daily_cost_usd, 12.0);
    expect_rows<MediaNodeBudgetRequest>({
        {"two texts", R"(["w","p"])", reads},
        {"one text", R"(["w"])", "invalid length 1, expected struct MediaNodeBudgetRequest with 2 elements"},
    });
    // The content of dataBase64 is not decoded while the input is read: "***" is no base64, yet it
    // reads. A decoding fault can therefore surface only later than this step.
    expect_rows<ImportStepMediaInput>({
        {"not base64", R"({"workerId":"w","planStepId":"p","stepType":"t","inputMode":"user_supplied",)"
                       R"("originalFilename":"a.png","mimeType":"image/png","dataBase64":"***"})", reads},
        {"as text", R"("a.png")", "invalid type: string \"a.png\", expected struct ImportStepMediaInput"},
    });
    // The version may be missing or null in an object with the same result, but the array form
    // needs both places.
    expect_rows<CreativeArtifactRequest>({
        {"artifact only", R"({"artifactId":"a"})", reads},
        {"null version", R"({"artifactId":"a","versionId":null})", reads},
        {"without artifact", R"({"versionId":"v"})", "missing field `artifactId`"},
        {"one element", R"(["a"])", "invalid length 1, expected struct CreativeArtifactRequest with 2 elements"},
    });
    // The action is read as free text, not as one of a fixed set, so code that acts on it has to
    // handle values it does not know.
    expect_rows<CreativeArtifactReviewInput>({
        {"any action text", R"({"artifactId":"a","action":"approved"})", reads},
        {"nothing", "{}", "missing field `artifactId`"},
        {"without action", R"({"artifactId":"a"})", "missing field `action`"},
    });
}

TEST(GroupThreeNeighbourRecords, MarketingAndCampaignNeighbours) {
    // Left open after the audience, so that the rows can add the cadence, which is required, and
    // the optional keys.
    const std::string profile = R"({"workerId":"w","goal":"g","audience":"a")";
    // The cadence must be present but may be any JSON value, null included. Three elements report
    // length 4, because the formats at the fourth place fall back to empty and the cadence at the
    // fifth has no fallback. Five elements are enough here: the last two places may be left off,
    // which most optional elements in this group do not allow.
    expect_rows<MarketingProfileInput>({
        {"without cadence", profile + "}", "missing field `cadence`"},
        {"null cadence", profile + R"(,"cadence":null})", reads},
        {"null formats", profile + R"(,"cadence":{},"formats":null})", "invalid type: null, expected a sequence"},
        {"numeric policy", profile + R"(,"cadence":{},"approvalPolicy":3})", "invalid type: integer `3`, expected a string"},
        {"three elements", R"(["w","g","a"])", "invalid length 4, expected struct MarketingProfileInput with 7 elements"},
        {"five elements", R"(["w","g","a",[],{}])", reads},
        {"eight elements", R"(["w","g","a",[],{},null,null,null])", "invalid length 8, expected fewer elements in array"},
    });
    // A null is treated differently by the two free JSON fields. The cadence keeps it as a JSON
    // null, while a null brand context becomes an unset one; any other value, such as the number
    // 5, is kept as it is.
    auto with_brand = read_ok<MarketingProfileInput>(profile + R"(,"cadence":null,"brandContext":5})");
    EXPECT_TRUE(with_brand.cadence.is_null());
    EXPECT_TRUE(with_brand.formats.empty());
    EXPECT_EQ(with_brand.brand_context, nlohmann::json(5));
    EXPECT_FALSE(read_ok<MarketingProfileInput>(profile + R"(,"cadence":1,"brandContext":null})").brand_context);

    // The versions may be null, and null must still be written to keep the fourth element in its
    // place. A plain text is not taken as a version.
    expect_rows<ScheduleMarketingHandoffInput>({
        {"versions as text", R"(["d",1,"v",null])", "invalid type: string \"v\", expected struct DeliveryVersions"},
        {"null versions", R"(["d",1,null,null])", reads},
        {"three elements", R"(["d",1,null])", "invalid length 3, expected struct ScheduleMarketingHandoffInput with 4 elements"},
    });
    // This record refuses unknown keys, unlike the marketing inputs around it that pass over them,
    // so a caller may not attach a note.
    expect_rows<ReminderChange>({
        {"by position", R"(["h","r",{"action":"cancel"}])", reads},
        {"two elements", R"(["h","r"])", "invalid length 2, expected struct ReminderChange with 3 elements"},
        {"extra key", R"({"id":"h","requestId":"r","edit":{"action":"cancel"},"note":1})",
         "unknown field `note`, expected one of `id`, `requestId`, `edit`"},
    });
    expect_rows<SetCampaignOccurrenceCreativeInput>({
        {"three elements", R"(["o",null,"image"])", reads},
        {"two elements", R"(["o",null])", "invalid length 2, expected struct SetCampaignOccurrenceCreativeInput with 3 elements"},
    });
    // Size takes non-negative integers only, and through may be negative. Neither zero nor 1000 is
    // refused, so any limit on the page size has to be applied by the code that uses it.
    expect_rows<CampaignHistoryPage>({
        {"empty object", "{}", reads},
        {"negative size", R"({"size":-1})", "invalid value: integer `-1`, expected usize"},
        {"zero size", R"({"size":0})", reads},
        {"large size", R"({"size":1000})", reads},
        {"whole float size", R"({"size":2.0})", "invalid type: floating point `2.0`, expected usize"},
        {"negative through", R"({"through":-5})", reads},
        {"one element", "[null]", "invalid length 1, expected struct CampaignHistoryPage with 2 elements"},
        {"two nulls", "[null,null]", reads},
        {"as text", R"("p")", "invalid type: string \"p\", expected struct CampaignHistoryPage"},
    });
    // The size is wrapped in an optional around a small type, hence the check for presence before
    // its value is read. The 1000 must come through unchanged, not cut down to a page limit.
    auto page = read_ok<CampaignHistoryPage>(R"({"size":1000})");
    ASSERT_TRUE(page.size.has_value());
    EXPECT_EQ(page.size->value, 1000u);
    EXPECT_FALSE(page.through.has_value());
    // The base may be left out, as in the last row. In the row without a name the outer record
    // does have one, so "missing field `name`" comes from the nested base; the message alone does
    // not say which record it concerns.
    expect_rows<SaveCampaignBlueprintInput>({
        {"base by position", R"({"base":["v","active","Launch"],"name":"n","status":"s","creationMode":"m","definition":{}})", reads},
        {"base without name", R"({"base":{"versionId":"v","status":"active"},"name":"n","status":"s","creationMode":"m","definition":{}})",
         "missing field `name`"},
        {"base as text", R"({"base":"v","name":"n","status":"s","creationMode":"m","definition":{}})",
         "invalid type: string \"v\", expected struct CampaignEditBase"},
        {"extra key", R"({"name":"n","status":"s","creationMode":"m","definition":{},"x":1})", reads},
    });
}

TEST(GroupThreeNeighbourRecords, QuestionAndCandidateNeighbours) {
    // The head brings four elements, so 11 nulls make fifteen and 12 make sixteen. The place
    // before the last null is not special: the sixteenth is simply required, even when it is null.
    expect_rows<InformationRequestInput>({
        {"fifteen elements", nulls(11, R"("w",null,null,"q")"),
         "invalid length 15, expected struct InformationRequestInput with 16 elements"},
        {"sixteen elements", nulls(12, R"("w",null,null,"q")"), reads},
    });
    // A fact's value is a text here, so the number 5 is refused. The facts of message drafts, by
    // contrast, accept any JSON value.
    expect_rows<CandidateProfileFactInput>({
        {"without value", R"({"factType":"skill"})", "missing field `value`"},
        {"nothing", "{}", "missing field `factType`"},
        {"numeric value", R"({"factType":"years","value":5})", "invalid type: integer `5`, expected a string"},
    });
    // Each fact can be an array of type and value, but a lone text is not read as a value without
    // a type.
    expect_rows<SaveCandidateProfileFactsInput>({
        {"fact by position", R"({"candidateProfileId":"c","facts":[["skill","SQL"]]})", reads},
        {"fact as text", R"({"candidateProfileId":"c","facts":["SQL"]})",
         "invalid type: string \"SQL\", expected struct CandidateProfileFactInput"},
        {"two elements", R"(["c",[]])", reads},
    });
    expect_rows<CandidateSetup>({
        {"facts as object", R"(["c",{}])", "invalid type: map, expected a sequence"},
        {"one element", R"(["c"])", "invalid length 1, expected struct CandidateSetup with 2 elements"},
    });
    expect_rows<PrepareTailoredResumeInput>({
        {"one text", R"(["w"])", "invalid length 1, expected struct PrepareTailoredResumeInput with 2 elements"},
    });
    expect_rows<PrepareTailoredCoverLetterInput>({
        {"one text", R"(["w"])", "invalid length 1, expected struct PrepareTailoredCoverLetterInput with 2 elements"},
    });
    expect_rows<CandidateProfileImportInput>({
        {"without label", R"({"originalFilename":"cv.pdf","mimeType":"application/pdf","dataBase64":"AA=="})", reads},
    });
    // The input accepts any JSON value, so null reads, but leaving out the key is an error. The
    // two cases must not be merged.
    expect_rows<MarketingAiSkillInput>({
        {"without kind and run", R"({"workerId":"w","skillId":"s","input":null})", reads},
        {"without input", R"({"workerId":"w","skillId":"s"})", "missing field `input`"},
    });
}

TEST(GroupThreeNeighbourRecords, ReleaseAndAgentNeighbours) {
    // Of the two flags only the seller flag may be missing; a missing moderator flag is an error
    // and is never filled in with a default.
    expect_rows<Account>({
        {"without seller flag", R"({"id":"a","displayName":"A","creatorPolicyAccepted":true,"moderator":false})", reads},
        {"without moderator", R"({"id":"a","displayName":"A","creatorPolicyAccepted":true})", "missing field `moderator`"},
    });
    expect_rows<Grant>({
        {"null member", R"({"member":null,"capabilities":[],"callOrigins":[],"actionTypes":[]})", reads},
        {"without capabilities", R"({"member":"m","callOrigins":[],"actionTypes":[]})", "missing field `capabilities`"},
    });
    // This starts from the text because a parsed object holds each key once and could no longer
    // show the repetition. Column 14 is the closing quotation mark of the second "id": the brace
    // and "id":"a", take ten columns, and the next four hold the repeated key.
    EXPECT_EQ(outcome(read_from_text<LocalReview>(
                  R"({"id":"a","id":"b","workerId":"w","releaseDigest":"r","planVersionId":"p","definitionDigest":"d","additionalOrigins":[],"reviewedAt":1})")),
              "duplicate field `id` at line 1 column 14");
    expect_rows<RequestHistoryCursor>({
        {"extra key", R"({"scope":"s","pending":0,"at":1,"key":"k","x":1})",
         "unknown field `x`, expected one of `scope`, `pending`, `at`, `key`"},
    });
    expect_rows<SandboxPrice>({{"by position", R"([50,"usd","payment"])", reads}});
    expect_rows<ReleaseScope>({{"websites only", R"({"websites":[]})", "missing field `capabilities`"}});
    // With two possible keys the message joins them with "or"; from three on it lists them after
    // "one of". The question settings below show the longer wording.
    expect_rows<SharedQuestionSuggest>({
        {"extra confidence", R"({"code":"c","answer":"a","confidence":1})",
         "unknown field `confidence`, expected `code` or `answer`"},
    });
    expect_rows<QuestionStepSettings>({
        {"question only", R"({"question":"Which size?"})", reads},
        {"extra key", R"({"question":"q","hint":"h"})", "unknown field `hint`, expected one of `question`, `answerType`, `choices`"},
    });
    // The format decides which other keys are allowed, and it may stand after them in the text.
    // With the page reader format only reader is accepted, so workflow is unknown, and the message
    // leaves out format itself.
    expect_rows<AgentDraftDocument>({
        {"format after reader", R"({"reader":{"name":"n","purpose":"p","pages":[]},"format":"tovik.page-reader.v1"})", reads},
        {"reader with workflow", R"({"format":"tovik.page-reader.v1","reader":{"name":"n","purpose":"p","pages":[]},"workflow":{}})",
         "unknown field `workflow`, expected `reader`"},
    });
    // The kind selects the key set in the same way: a limit accepts only maximum. Kinds match by
    // exact case, so "Filter" is refused.
    expect_rows<ListOperation>({
        {"capital kind", R"({"kind":"Filter","field":"f","operator":"o","value":"v"})",
         "unknown variant `Filter`, expected one of `filter`, `sort`, `deduplicate`, `limit`"},
        {"max for maximum", R"({"kind":"limit","max":3})", "unknown field `max`, expected `maximum`"},
    });
}

TEST(GroupThreeNeighbourRecords, TailoredDocumentHtml) {
    // Only two of the five elements are objects with a text under "text". The number, the bare
    // string and the object with another key are left out without an error and without an empty
    // tag.
    const nlohmann::json items = json::parse(R"([{"text":"a<b"},{"text":5},"bare",{"text":"c"},{"other":"d"}])").value();
    EXPECT_EQ(render_item_texts_html(items), "<li>a&lt;b</li><li>c</li>");
    EXPECT_EQ(render_paragraph_texts_html(items), "<p>a&lt;b</p><p>c</p>");
    // A value that is not a list gives an empty text, even an object that has a "text" key of its
    // own. Both kinds of quotation mark are escaped as well as the ampersand.
    EXPECT_EQ(render_paragraph_texts_html(nlohmann::json()), "");
    EXPECT_EQ(render_item_texts_html(json::parse(R"({"text":"x"})").value()), "");
    EXPECT_EQ(render_paragraph_texts_html(json::parse(R"([{"text":"Tom & \"Jerry\" 'n'"}])").value()),
              "<p>Tom &amp; &quot;Jerry&quot; &#39;n&#39;</p>");
}

TEST(GroupThreeNeighbourRecords, ResumeEntrySections) {
    // Designated initialisers leave the other members unset. That matters for the second entry,
    // where an empty organisation is given on purpose and is not the same as an absent one.
    CandidateCareerEntry located{.id = "e1", .entry_type = "work", .title = "R&D lead", .location = "Oslo"};
    CandidateCareerEntry full{.id = "e2",        .entry_type = "project", .title = "Site",
                              .organization = "", .location = "Remote",   .start_date = "2020",
                              .end_date = "2021"};
    CandidateCareerEntry bare{.id = "e3", .entry_type = "course", .title = "Course"};
    // The last entry repeats the id e1. The first row below expects the title of the first match,
    // so the order of the entries decides which one is shown.
    const std::vector<CandidateCareerEntry> entries = {located, full, bare, {.id = "e1", .title = "Second e1"}};
    struct Case {
        const char* name;
        const char* item;
        const char* html;
    } cases[] = {
        {"location only, escaped title", R"({"entry_id":"e1","bullets":[{"text":"Led <5>"}]})",
         "<section class=\"resume-entry\"><h3>R&amp;D lead</h3><p class=\"resume-meta\">Oslo</p><small>Work experience</small>"
         "<ul><li>Led &lt;5&gt;</li></ul></section>"},
        {"an empty organisation counts", R"({"entry_id":"e2","bullets":"none"})",
         "<section class=\"resume-entry\"><h3>Site</h3><p class=\"resume-meta\"> \u00b7 Remote \u00b7 2020 \u00b7 2021</p>"
         "<small>Project</small></section>"},
        // A type the library does not name is shown as it is stored.
        {"no meta, no bullets", R"({"entry_id":"e3","bullets":[]})",
         "<section class=\"resume-entry\"><h3>Course</h3><small>course</small></section>"},
        {"unknown entry", R"({"entry_id":"e9"})", ""},
        {"id not a text", R"({"entry_id":1})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text starts out non-empty to show that rendering appends to it and keeps what is
        // there. For an unknown entry it must remain exactly "<main>".
        std::string html = "<main>";
        render_resume_entry_html(entries, html, json::parse(c.item).value());
        EXPECT_EQ(html, std::string("<main>") + c.html);
    }
}

}  // namespace
}  // namespace tovik::records
