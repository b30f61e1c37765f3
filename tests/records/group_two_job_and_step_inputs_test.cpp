// Command inputs of candidate profiles and tailored documents, worker steps and question
// settings, page-report bindings and the shortlist cursor; and the item-text fragments
// of résumés and letters.
#include <gtest/gtest.h>

#include "records/jobs/candidate_inputs.h"
#include "records/group_two_rows.h"
#include "records/jobs/item_text_html.h"
#include "records/runs/page_report_inputs.h"
#include "records/workers/worker_step_inputs.h"

namespace tovik::records {
namespace {

// Each call pairs one input type with one JSON sample whose keys are that type's camelCase names.
// The samples also carry keys that later tests leave out or set to null, such as label and
// queueItemId, so a renamed key has to change here as well as in the rows below.
TEST(GroupTwoJobAndStepInputs, GenericCases) {
    // Shows both spellings of a fact: an object with factType and value, and a two-element array
    // in that order. The text is spliced in after "facts":, so it must stay a complete JSON array.
    const std::string facts = R"([{"factType":"role","value":"Designer"},["skill","Figma"]])";
    expect_generic_cases<CandidateProfileImportInput>(
        R"({"label":"cv","originalFilename":"cv.pdf","mimeType":"application/pdf","dataBase64":"AAAA"})");
    expect_generic_cases<SaveCandidateCareerEntriesInput>(
        R"({"candidateProfileId":"c","entries":[{"entryType":"work","title":"t","highlights":[],"skills":[]}]})");
    expect_generic_cases<CandidateProfileFactInput>(R"({"factType":"full_name","value":"Ann"})");
    expect_generic_cases<SaveCandidateProfileFactsInput>(R"({"candidateProfileId":"c","facts":)" + facts + "}");
    expect_generic_cases<CandidateSetup>(R"({"candidateProfileId":"c","facts":)" + facts + "}");
    expect_generic_cases<PrepareTailoredResumeInput>(R"({"workerId":"w","resultId":"r"})");
    expect_generic_cases<PrepareTailoredCoverLetterInput>(R"({"workerId":"w","resultId":"r"})");
    expect_generic_cases<ReviewTailoredResumeInput>(R"({"id":"t","versionNumber":2,"action":"approve"})");
    expect_generic_cases<DocumentVersionPin>(R"({"id":"t","versionNumber":-3})");
    expect_generic_cases<UpdateGuidedApplicationInput>(
        R"({"workerId":"w","queueItemId":"q","informationNote":"salary","action":"needs_information"})");
    // configJson carries its settings as JSON text inside a string, hence the escaped inner
    // quotes. A real object in that place is refused, as a row further down shows.
    expect_generic_cases<StepInput>(
        R"({"id":"s","stepType":"wait","label":"Wait","configJson":"{\"milliseconds\":100}","isEnabled":true})");
    expect_generic_cases<QuestionStepSettings>(
        R"({"question":"Which size?","answerType":"single_choice","choices":["S","M"]})");
    expect_generic_cases<NavigationBinding>(
        R"({"navigationId":"n","documentId":"d","documentStartedAt":12.5,"runId":"r","stepRunId":"s",)"
        R"("attemptNumber":2,"queueItemId":"q"})");
    expect_generic_cases<ShortlistCursor>(R"({"score":0.75,"createdAt":1700000000000,"id":"r1"})");
}

TEST(GroupTwoJobAndStepInputs, CandidateProfile) {
    // Holds the members without their braces, so that each use can append a key before closing the
    // object. A label that is missing and one that is null both end up as an empty optional.
    const std::string file = R"("originalFilename":"cv.pdf","mimeType":"","dataBase64":"AAAA")";
    EXPECT_FALSE(value_of<CandidateProfileImportInput>("{" + file + "}").label.has_value());
    EXPECT_FALSE(value_of<CandidateProfileImportInput>("{" + file + R"(,"label":null})").label.has_value());
    const std::string entry = R"("entryType":"work","title":"t","highlights":[],"skills":[])";
    expect_value_rows<CandidateProfileImportInput>({
        {"no file name", R"({"label":"cv","mimeType":"","dataBase64":"AAAA"})", "missing field `originalFilename`"},
    });
    // A row holds a name, the JSON text, and either reads for accepted input or the exact error
    // text. An entry ignores unknown keys such as draft, but highlights has to be present as an
    // array: empty is fine, while null is not taken as empty.
    expect_value_rows<SaveCandidateCareerEntriesInput>({
        {"bare entry", R"({"candidateProfileId":"c","entries":[{)" + entry + "}]}", reads},
        {"draft flag ignored", R"({"candidateProfileId":"c","entries":[{)" + entry + R"(,"draft":true}]})", reads},
        {"no highlights", R"({"candidateProfileId":"c","entries":[{"entryType":"work","title":"t","skills":[]}]})",
         "missing field `highlights`"},
        {"null highlights", R"({"candidateProfileId":"c","entries":[{"entryType":"work","title":"t","highlights":null,"skills":[]}]})",
         "invalid type: null, expected a sequence"},
        {"numeric skill", R"({"candidateProfileId":"c","entries":[{"entryType":"work","title":"t","highlights":[],"skills":["a",5]}]})",
         "invalid type: integer `5`, expected a string"},
        {"entry as text", R"({"candidateProfileId":"c","entries":["work"]})",
         "invalid type: string \"work\", expected struct CandidateCareerEntryInput"},
    });
    // In the array form the position decides the field, so "c" is the profile id and [] the fact
    // list. An empty list is accepted at this stage.
    EXPECT_TRUE(value_of<SaveCandidateProfileFactsInput>(R"(["c",[]])").facts.empty());
    auto fact = value_of<CandidateProfileFactInput>(R"(["email","ann@example.com"])");
    EXPECT_EQ(fact.fact_type, "email");
    EXPECT_EQ(fact.value, "ann@example.com");
    expect_value_rows<SaveCandidateProfileFactsInput>({
        {"one element", R"(["c"])", "invalid length 1, expected struct SaveCandidateProfileFactsInput with 2 elements"},
    });
    // Takes the same two fields as SaveCandidateProfileFactsInput, but the error text names the
    // type being read, so the expected messages of the two cannot be shared.
    expect_value_rows<CandidateSetup>({
        {"one element", R"(["c"])", "invalid length 1, expected struct CandidateSetup with 2 elements"},
        {"text", R"("c")", "invalid type: string \"c\", expected struct CandidateSetup"},
    });
}

TEST(GroupTwoJobAndStepInputs, TailoredDocuments) {
    expect_value_rows<PrepareTailoredResumeInput>({
        {"extra key", R"({"workerId":"w","resultId":"r","x":1})", reads},
        {"no result", R"({"workerId":"w"})", "missing field `resultId`"},
    });
    expect_value_rows<PrepareTailoredCoverLetterInput>({
        {"one element", R"(["w"])", "invalid length 1, expected struct PrepareTailoredCoverLetterInput with 2 elements"},
    });
    // The version has to be a JSON number, since the text "2" is not converted. The array form
    // takes id, version and action in that order and needs all three.
    expect_value_rows<ReviewTailoredResumeInput>({
        {"version as text", R"({"id":"t","versionNumber":"2","action":"approve"})",
         "invalid type: string \"2\", expected i64"},
        {"array", R"(["t",2,"approve"])", reads},
        {"two elements", R"(["t",2])", "invalid length 2, expected struct ReviewTailoredResumeInput with 3 elements"},
    });
    // Two kinds of refusal are told apart. 2.0 has the wrong type even though it is whole, while
    // 9223372036854775808 is an integer one above the largest i64, so its value is invalid. Too
    // few elements names the struct and its size, but too many only asks for fewer. The messages
    // say VersionPin, not the C++ type name.
    expect_value_rows<DocumentVersionPin>({
        {"whole float", R"({"id":"t","versionNumber":2.0})", "invalid type: floating point `2.0`, expected i64"},
        {"too large", R"({"id":"t","versionNumber":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"zero", R"({"id":"t","versionNumber":0})", reads},
        {"null", "null", "invalid type: null, expected struct VersionPin"},
        {"three elements", R"(["t",1,"x"])", "invalid length 3, expected fewer elements in array"},
        {"one element", R"(["t"])", "invalid length 1, expected struct VersionPin with 2 elements"},
    });
    // The action is read as plain text: "withdrawn" passes here, so code that acts on it cannot
    // rely on reading to limit the choices. The note may be null or absent, but a number is not
    // turned into text.
    expect_value_rows<UpdateGuidedApplicationInput>({
        {"null note", R"({"workerId":"w","queueItemId":"q","informationNote":null,"action":"pause"})", reads},
        {"numeric note", R"({"workerId":"w","queueItemId":"q","informationNote":5,"action":"pause"})",
         "invalid type: integer `5`, expected a string"},
        {"any action", R"({"workerId":"w","queueItemId":"q","action":"withdrawn"})", reads},
    });
}

TEST(GroupTwoJobAndStepInputs, WorkerStepsAndQuestionSettings) {
    auto step = value_of<StepInput>(R"({"stepType":"wait","label":"Wait","configJson":"{}"})");
    // Reading neither makes up an id nor turns the step on when both keys are absent.
    EXPECT_FALSE(step.id || step.is_enabled);
    // The array form is stricter than the object form. An object may leave out isEnabled, but an
    // array that stops after configJson has four of five elements and fails. The leading null
    // holds the place of the id.
    expect_value_rows<StepInput>({
        {"enabled as text", R"({"stepType":"wait","label":"Wait","configJson":"{}","isEnabled":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {"settings as object", R"({"stepType":"wait","label":"Wait","configJson":{"milliseconds":100}})",
         "invalid type: map, expected a string"},
        {"four elements", R"([null,"wait","Wait","{}"])", "invalid length 4, expected struct StepInput with 5 elements"},
    });

    // The question alone is enough: the answer type falls back to short_text and the choices to an
    // empty list. The fallback covers an absent key only, because an explicit null answer type is
    // refused in the rows below.
    auto settings = value_of<QuestionStepSettings>(R"({"question":"Which size?"})");
    EXPECT_EQ(settings.answer_type, "short_text");
    EXPECT_TRUE(settings.choices.empty());
    // Comparing the written text covers the written fields in one check. A one-element array gets
    // the same defaults as the object, so here trailing elements may be left out, unlike in
    // StepInput.
    EXPECT_EQ(write_text(value_of<QuestionStepSettings>(R"(["Which size?"])")), write_text(settings));
    EXPECT_EQ(value_of<QuestionStepSettings>(R"({"question":"q","answerType":"long_text"})").answer_type, "long_text");
    // Unknown keys are an error for this type, whereas a step binding or a cursor ignores them;
    // adding a setting therefore changes the list of names in the message. An empty array fails
    // because question, the first element, has no default. The messages call the type Settings.
    expect_value_rows<QuestionStepSettings>({
        {"null answer type", R"({"question":"q","answerType":null})", "invalid type: null, expected a string"},
        {"placeholder", R"({"question":"q","placeholder":"x"})",
         "unknown field `placeholder`, expected one of `question`, `answerType`, `choices`"},
        {"four elements", R"(["q","short_text",[],1])", "invalid length 4, expected fewer elements in array"},
        {"choices as text", R"({"question":"q","choices":"S"})", "invalid type: string \"S\", expected a sequence"},
        {"empty array", "[]", "invalid length 0, expected struct Settings with 3 elements"},
    });
}

TEST(GroupTwoJobAndStepInputs, BindingAndShortlistCursor) {
    // Leaves the object open after a trailing comma. Each use has to add the remaining keys and
    // the closing brace.
    const std::string binding_head = R"({"navigationId":"n","documentId":"d","runId":"r","stepRunId":"s",)";
    EXPECT_EQ(value_of<NavigationBinding>(binding_head + R"("documentStartedAt":5,"attemptNumber":1})").document_started_at,
              5.0);
    // 5.25 has an exact binary form, so comparing for plain equality holds and shows that the
    // fraction is kept.
    EXPECT_EQ(value_of<NavigationBinding>(binding_head + R"("documentStartedAt":5.25,"attemptNumber":1})")
                  .document_started_at,
              5.25);
    // Number conversion works one way. The start time is a floating-point field and accepts the
    // integer 5, but the attempt number is an integer field and refuses 2.0. A null queue item
    // reads, just as leaving the key out does.
    expect_value_rows<NavigationBinding>({
        {"null queue item", binding_head + R"("documentStartedAt":5,"attemptNumber":1,"queueItemId":null})", reads},
        {"whole float attempt", binding_head + R"("documentStartedAt":5,"attemptNumber":2.0})",
         "invalid type: floating point `2.0`, expected i64"},
        {"time as text", binding_head + R"("documentStartedAt":"5","attemptNumber":1})",
         "invalid type: string \"5\", expected f64"},
        {"extra keys", binding_head + R"("documentStartedAt":5,"attemptNumber":1,"frame":"top"})", reads},
        {"text", R"("n")", "invalid type: string \"n\", expected struct Binding"},
    });
    EXPECT_EQ(value_of<ShortlistCursor>(R"({"score":7,"createdAt":1,"id":"r"})").score, 7.0);
    // The array order is score, createdAt, id. As in the binding, the score accepts a whole
    // number, while createdAt refuses 3.0.
    expect_value_rows<ShortlistCursor>({
        {"array", R"([0.5,1700000000000,"r1"])", reads},
        {"two elements", R"([0.5,1700000000000])", "invalid length 2, expected struct Cursor with 3 elements"},
        {"whole float time", R"({"score":1,"createdAt":3.0,"id":"r"})", "invalid type: floating point `3.0`, expected i64"},
        {"extra keys", R"({"score":1,"createdAt":3,"id":"r","position":4})", reads},
    });
}

TEST(GroupTwoJobAndStepInputs, ItemTextFragments) {
    struct Case {
        const char* name;
        const char* items;
        const char* list_items;
        const char* paragraphs;
    };
    // The five characters & < > " ' are replaced in the text, and existing entities get no special
    // treatment, so "&lt;" becomes "&amp;lt;". Spaces are kept. An empty string still yields an
    // empty element, but an item that is no object, or whose text is missing or not a string, adds
    // nothing at all. In the gap case, two of four items survive and stand side by side.
    const Case cases[] = {
        {"escaped", R"([{"text":"Led A & B <team> \"x\" 'y'"}])",
         "<li>Led A &amp; B &lt;team&gt; &quot;x&quot; &#39;y&#39;</li>",
         "<p>Led A &amp; B &lt;team&gt; &quot;x&quot; &#39;y&#39;</p>"},
        {"entity escaped again", R"([{"text":"&lt;"}])", "<li>&amp;lt;</li>", "<p>&amp;lt;</p>"},
        {"empty wording", R"([{"text":""}])", "<li></li>", "<p></p>"},
        {"untrimmed", R"([{"text":"  a "}])", "<li>  a </li>", "<p>  a </p>"},
        {"no text", R"([{"title":"a"},{"text":null},{"text":3},"x",null,["a"],{"text":{"a":1}}])", "", ""},
        {"skipped items leave no gap", R"([{"text":"a"},{"text":5},"b",{"text":"c","note":"d"}])",
         "<li>a</li><li>c</li>", "<p>a</p><p>c</p>"},
        {"concatenated", R"([{"text":"a"},{"text":"b"},{"text":"c"}])", "<li>a</li><li>b</li><li>c</li>",
         "<p>a</p><p>b</p><p>c</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting text proves that the functions append to what is already there. Overwriting
        // the string would lose the prefix and fail the comparison below.
        std::string list_items = "kept:";
        std::string paragraphs = "kept:";
        const nlohmann::json items = json::parse(c.items).value();
        // Items are passed on without any filtering here, so leaving out the unusable ones is
        // entirely the work of the two append functions.
        for (const auto& item : items) {
            append_list_item_html(list_items, item);
            append_paragraph_html(paragraphs, item);
        }
        EXPECT_EQ(list_items, std::string("kept:") + c.list_items);
        EXPECT_EQ(paragraphs, std::string("kept:") + c.paragraphs);
    }
}

}  // namespace
}  // namespace tovik::records
