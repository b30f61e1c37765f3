// Command inputs of grounded message drafts, tailored job documents, answers and agent
// sharing of questions, and the cursors of the job queue and result history.
#include <gtest/gtest.h>

#include "records/grounding/grounded_message_inputs.h"
#include "records/group_three_rows.h"
#include "records/jobs/job_document_ref.h"
#include "records/results/page_cursors.h"
#include "records/runs/question_answer_inputs.h"

namespace tovik::records {
namespace {

// Builds the array form of ComposeMessageDraftInput, cut off after the first count of its 22
// elements, so that a row can end the array at a chosen place. For example, compose_array(4) gives
// ["w",null,null,"initial_inquiry"]. The count must not exceed 22, because values is indexed
// without a check. Elements carry no key, so values has to follow the field order of the record.
// Lists stand at places 8 to 10 and 13 to 16, and the lengths expected in MessageDrafts depend on
// those places.
std::string compose_array(size_t count) {
    // Texts where a text is required, [] for the lists, null for the optional texts.
    const std::vector<std::string> values = {R"("w")", "null", "null", R"("initial_inquiry")", "null", R"("email")",
                                             "null", "[]", "[]", "[]", "null", "null", "[]", "[]", "[]", "[]",
                                             "null", "null", "null", "null", "null", "null"};
    std::string text = "[";
    // The comma goes in front of an element and is left out for the first one, so a count of 0
    // would give [].
    for (size_t i = 0; i < count; ++i)
        text += (i > 0 ? "," : "") + values[i];
    return text + "]";
}

// Each sample names all the keys of its record, in the order in which the array form holds them. A
// field added to one of these records needs its key here as well as a new element count in the
// rows of the later tests.
TEST(GroupThreeMessageAndQuestionInputs, GenericCases) {
    // Facts appear in both accepted forms: relevantFacts holds an object, approvedUserFacts holds
    // an array. The array ["s2","budget",null] stops before its fourth element, userApproved,
    // which may be left off.
    expect_generic_cases<ComposeMessageDraftInput>(
        R"({"workerId":"w","workerRunId":"r","resultId":"res","intent":"follow_up","recipientDisplayName":"Sam",)"
        R"("channel":"email","subject":"Hi","relevantFacts":[{"sourceId":"s","factType":"price","value":12,"userApproved":true}],)"
        R"("userApprovedQuestions":["Still available?"],"approvedUserFacts":[["s2","budget",null]],"tonePreference":"warm",)"
        R"("lengthPreference":"short","prohibitedClaims":["c"],"prohibitedTopics":["t"],"requiredInclusions":["i"],)"
        R"("optionalInclusions":["o"],"previousMessageContext":"p","revisionInstruction":"shorter",)"
        R"("maximumOutputLength":500,"draftId":"d","providerKind":"deterministic","fixtureId":"f"})");
    expect_generic_cases<EditMessageDraftInput>(R"({"draftId":"d","messageBody":"Hello","subject":null})");
    expect_generic_cases<MessageSendRequestResult>(
        R"({"mode":"copy_required","message":"Copy the message.","destinationUrl":"https://a.example/m","messageBody":"Hi"})");
    expect_generic_cases<DocumentRef>(
        R"({"kind":"cover_letter","id":"doc","workerId":"w","resultId":"r","versionNumber":2})");
    // answerJson is a text that itself contains JSON. The raw literal keeps the backslashes, so
    // the decoded text is "yes" with its quotation marks, not the bare word.
    expect_generic_cases<InformationAnswerInput>(
        R"({"reviewRevision":"rev","reviewedAgentRevision":"a","id":"q","answerJson":"\"yes\"","remember":true})");
    expect_generic_cases<Manage>(
        R"({"requestId":"q","action":"share","expectedRevision":"r","expectedLinkRevision":null,)"
        R"("expectedSuggestionReceived":true,"questionDigest":"d"})");
    expect_generic_cases<LinkInput>(
        R"({"action":"connect","allowAutomaticAnswer":true,"requestId":"q","reviewRevision":"r","revision":null})");
    expect_generic_cases<QueueCursor>(R"({"createdAt":5,"position":2,"id":"i"})");
    expect_generic_cases<HistoryCursor>(R"({"createdAt":5,"id":"i"})");
}

TEST(GroupThreeMessageAndQuestionInputs, MessageDrafts) {
    // The closing brace is left off on purpose: each row either adds "}" or appends further keys
    // that start with a comma and close the object themselves.
    const std::string head = R"({"workerId":"w","intent":"initial_inquiry","channel":"email")";
    // A missing list element falls back to an empty list, but a missing optional text does not, so
    // a short array is reported at the first place that has no fallback. Seven elements lack
    // places 8, 9 and 10, which are lists, and fail at the eleventh with "invalid length 10"; nine
    // elements fail at the same place. Twelve and fifteen pass over the lists up to place 16 and
    // report 16. In the object form an unlisted key is ignored, and of two missing keys the one
    // earlier in field order is named.
    expect_rows<ComposeMessageDraftInput>({
        {"three required keys", head + "}", reads},
        {"without channel", R"({"workerId":"w","intent":"i"})", "missing field `channel`"},
        {"without intent and channel", R"({"workerId":"w"})", "missing field `intent`"},
        {"null facts", head + R"(,"relevantFacts":null})", "invalid type: null, expected a sequence"},
        {"fact as text", head + R"(,"relevantFacts":["f"]})", "invalid type: string \"f\", expected struct MessageSourceFact"},
        {"fact without value", head + R"(,"approvedUserFacts":[{"sourceId":"s","factType":"t"}]})", "missing field `value`"},
        {"fact of two elements", head + R"(,"approvedUserFacts":[["s","t"]]})",
         "invalid length 2, expected struct MessageSourceFact with 4 elements"},
        {"number among topics", head + R"(,"prohibitedTopics":[3]})", "invalid type: integer `3`, expected a string"},
        {"negative length", head + R"(,"maximumOutputLength":-1})", "invalid value: integer `-1`, expected u64"},
        {"whole float length", head + R"(,"maximumOutputLength":500.0})", "invalid type: floating point `500.0`, expected u64"},
        {"unlisted key", head + R"(,"tone":"x"})", reads},
        {"seven elements", compose_array(7), "invalid length 10, expected struct ComposeMessageDraftInput with 22 elements"},
        {"nine elements", compose_array(9), "invalid length 10, expected struct ComposeMessageDraftInput with 22 elements"},
        {"twelve elements", compose_array(12), "invalid length 16, expected struct ComposeMessageDraftInput with 22 elements"},
        {"fifteen elements", compose_array(15), "invalid length 16, expected struct ComposeMessageDraftInput with 22 elements"},
        {"twenty-one elements", compose_array(21), "invalid length 21, expected struct ComposeMessageDraftInput with 22 elements"},
        {"twenty-two elements", compose_array(22), reads},
    });
    // A limit of zero is a value of its own and must come back as 0, not as an absent limit. The
    // same reading shows that lists without a key become empty and optional texts without a key
    // stay unset.
    auto plain = read_ok<ComposeMessageDraftInput>(head + R"(,"maximumOutputLength":0})");
    EXPECT_TRUE(plain.relevant_facts.empty() && plain.user_approved_questions.empty() &&
                plain.approved_user_facts.empty() && plain.prohibited_claims.empty() && plain.prohibited_topics.empty() &&
                plain.required_inclusions.empty() && plain.optional_inclusions.empty());
    EXPECT_EQ(plain.maximum_output_length, 0u);
    EXPECT_FALSE(plain.subject || plain.draft_id || plain.fixture_id);

    // The first fact has three elements, so user_approved falls back to false, and its null value
    // is kept as a JSON null. A null value therefore differs from a missing one, which the rows
    // above refuse with "missing field `value`".
    auto facts = read_ok<ComposeMessageDraftInput>(
        head + R"(,"relevantFacts":[["s","price",null],{"sourceId":"t","factType":"size","value":"L","userApproved":true}]})");
    ASSERT_EQ(facts.relevant_facts.size(), 2u);
    EXPECT_FALSE(facts.relevant_facts[0].user_approved);
    EXPECT_TRUE(facts.relevant_facts[0].value.is_null());
    EXPECT_TRUE(facts.relevant_facts[1].user_approved);

    // An empty body is accepted at this stage. The subject may be null but still needs its place
    // in the array, which is why two elements are too few.
    expect_rows<EditMessageDraftInput>({
        {"empty body", R"({"draftId":"d","messageBody":""})", reads},
        {"two elements", R"(["d","Hello"])", "invalid length 2, expected struct EditMessageDraftInput with 3 elements"},
    });

    // The initialiser follows the member order: mode, message, destination, body. An unset
    // destination has to be written as null; dropping the key would change the text that readers
    // of this result receive.
    MessageSendRequestResult result{"copy_required", "Copy the message and send it yourself.", std::nullopt, "Hi"};
    EXPECT_EQ(write_text(result),
              R"({"mode":"copy_required","message":"Copy the message and send it yourself.",)"
              R"("destinationUrl":null,"messageBody":"Hi"})");

    // The keys are set as polarity, scope, confirmation but come out alphabetically, since
    // nlohmann::json keeps object keys sorted by default. The expected text depends on that order,
    // not on the order of these assignments.
    nlohmann::json fact = nlohmann::json::object();
    fact["polarity"] = to_value(FactPolarity::negative);
    fact["scope"] = to_value(FactScope::unspecified);
    fact["confirmation"] = to_value(FactConfirmation::user_confirmed);
    EXPECT_EQ(json::to_text(fact), R"({"confirmation":"user_confirmed","polarity":"negative","scope":"unspecified"})");
    // Variant names match by exact case, so "First_party" is refused. The wording of the message
    // follows the number of variants: three are listed after "one of", two are joined by "or", as
    // for the polarity below.
    EXPECT_EQ(outcome(read_from_value<FactScope>(nlohmann::json("First_party"))),
              "unknown variant `First_party`, expected one of `first_party`, `third_party`, `unspecified`");
    EXPECT_EQ(outcome(read_from_value<FactPolarity>(nlohmann::json("neutral"))),
              "unknown variant `neutral`, expected `affirmative` or `negative`");
}

TEST(GroupThreeMessageAndQuestionInputs, DocumentRefKinds) {
    // Starts with a comma and closes the object, so each row supplies only the opening brace and
    // the kind under test.
    const std::string tail = R"(,"id":"doc","workerId":"w","resultId":"r","versionNumber":2})";
    // A kind may be a plain text or a map with exactly one key whose value is null; a map with no
    // key or two keys is refused before its names matter. The version is a signed integer without
    // a range check, so -1 reads, but 2.0 is refused although it is a whole number.
    expect_rows<DocumentRef>({
        {"text kind", R"({"kind":"cover_letter")" + tail, reads},
        {"single-key kind", R"({"kind":{"cover_letter":null})" + tail, reads},
        {"capital kind", R"({"kind":"Resume")" + tail, "unknown variant `Resume`, expected `resume` or `cover_letter`"},
        {"unknown kind key", R"({"kind":{"letter":null})" + tail, "unknown variant `letter`, expected `resume` or `cover_letter`"},
        {"null kind", R"({"kind":null)" + tail, "invalid type: null, expected string or map"},
        {"numeric kind", R"({"kind":5)" + tail, "invalid type: integer `5`, expected string or map"},
        {"array kind", R"({"kind":["resume"])" + tail, "invalid type: sequence, expected string or map"},
        {"no kind", R"({"id":"doc"})", "missing field `kind`"},
        {"two kinds", R"({"kind":{"resume":null,"cover_letter":null})" + tail,
         "invalid value: map, expected map with a single key"},
        {"empty kind map", R"({"kind":{})" + tail, "invalid value: map, expected map with a single key"},
        {"kind holding true", R"({"kind":{"resume":true})" + tail, "invalid type: boolean `true`, expected unit"},
        {"negative version", R"({"kind":"resume","id":"d","workerId":"w","resultId":"r","versionNumber":-1})", reads},
        {"whole float version", R"({"kind":"resume","id":"d","workerId":"w","resultId":"r","versionNumber":2.0})",
         "invalid type: floating point `2.0`, expected i64"},
        {"version as text", R"({"kind":"resume","id":"d","workerId":"w","resultId":"r","versionNumber":"2"})",
         "invalid type: string \"2\", expected i64"},
        {"array form", R"(["resume","d","w","r",3])", reads},
        {"array with map kind", R"([{"resume":null},"d","w","r",3])", reads},
        {"four elements", R"(["resume","d","w","r"])", "invalid length 4, expected struct DocumentRef with 5 elements"},
    });
    // Both forms of the kind lead to the same enumerator, and writing uses the plain text. A
    // record read from an array with a map as its kind therefore comes back as an object with
    // "kind":"resume".
    EXPECT_EQ(read_ok<DocumentRef>(R"({"kind":{"cover_letter":null})" + tail).kind, DocumentKind::cover_letter);
    EXPECT_EQ(write_text(read_ok<DocumentRef>(R"([{"resume":null},"d","w","r",3])")),
              R"({"kind":"resume","id":"d","workerId":"w","resultId":"r","versionNumber":3})");
}

TEST(GroupThreeMessageAndQuestionInputs, AnswersAndAgentSharing) {
    // Extra keys of an object are ignored, as with expiresAt, but an extra array element is an
    // error. The agent revision may be null or absent, while remember has no fallback and must be
    // a real boolean: a user's choice is not assumed.
    expect_rows<InformationAnswerInput>({
        {"empty object", "{}", "missing field `reviewRevision`"},
        {"without remember", R"({"reviewRevision":"r","id":"q","answerJson":"1"})", "missing field `remember`"},
        {"null remember", R"({"reviewRevision":"r","id":"q","answerJson":"1","remember":null})",
         "invalid type: null, expected a boolean"},
        {"answer as object", R"({"reviewRevision":"r","id":"q","answerJson":{"a":1},"remember":false})",
         "invalid type: map, expected a string"},
        {"null agent revision", R"({"reviewRevision":"r","reviewedAgentRevision":null,"id":"q","answerJson":"1","remember":false})", reads},
        {"extra expiry", R"({"reviewRevision":"r","id":"q","answerJson":"1","remember":false,"expiresAt":1})", reads},
        {"six elements", R"(["r",null,"q","1",false,null])", "invalid length 6, expected fewer elements in array"},
    });

    // Manage refuses unknown keys, and the message lists its keys in field order. A renamed or
    // reordered field changes this text.
    const std::string manage_keys =
        ", expected one of `requestId`, `action`, `expectedRevision`, `expectedLinkRevision`, "
        "`expectedSuggestionReceived`, `questionDigest`";
    // An unknown key is reported before a missing one: the row with expiresAt also lacks action,
    // yet the message names expiresAt. In the four-element array the fifth place, the suggestion
    // flag, falls back to false, so the fault is found at the sixth and the length given is 5.
    expect_rows<Manage>({
        {"empty object", "{}", "missing field `requestId`"},
        {"without action", R"({"requestId":"q"})", "missing field `action`"},
        {"null suggestion flag", R"({"requestId":"q","action":"status","expectedSuggestionReceived":null})",
         "invalid type: null, expected a boolean"},
        {"unknown key before missing", R"({"requestId":"q","expiresAt":1})", "unknown field `expiresAt`" + manage_keys},
        {"four elements", R"(["q","share",null,null])", "invalid length 5, expected struct Manage with 6 elements"},
        {"six elements", R"(["q","share",null,null,false,"digest"])", reads},
    });

    const std::string link_keys =
        ", expected one of `action`, `allowAutomaticAnswer`, `requestId`, `reviewRevision`, `revision`";
    // Keys are visited in alphabetical order and the first fault ends the reading. In
    // {"action":5,"aa":1} the unknown aa comes before action and is reported; in
    // {"action":5,"zz":1} the wrong type of action is met first. The array ["list"] reports length
    // 2, because the flag at the second place has a fallback and the request id at the third has
    // none.
    expect_rows<LinkInput>({
        {"empty object", "{}", "missing field `action`"},
        {"extra expiry", R"({"action":"connect","expiresAt":1})", "unknown field `expiresAt`" + link_keys},
        {"unknown before faulty", R"({"action":5,"aa":1})", "unknown field `aa`" + link_keys},
        {"faulty before unknown", R"({"action":5,"zz":1})", "invalid type: integer `5`, expected a string"},
        {"null automatic answer", R"({"action":"connect","allowAutomaticAnswer":null})", "invalid type: null, expected a boolean"},
        {"one element", R"(["list"])", "invalid length 2, expected struct LinkInput with 5 elements"},
        {"five elements", R"(["list",false,null,null,null])", reads},
    });
    // With the action alone, automatic answering must be off, so that leaving the key out can
    // never switch it on.
    auto list = read_ok<LinkInput>(R"({"action":"list"})");
    EXPECT_FALSE(list.allow_automatic_answer);
    EXPECT_FALSE(list.request_id || list.review_revision || list.revision);
}

TEST(GroupThreeMessageAndQuestionInputs, PageCursors) {
    // Both cursor types call themselves "struct Cursor" in messages, so only the element count
    // tells them apart: 3 here, 2 for the history. The value 9223372036854775808 is one above the
    // largest i64; it is still an integer, hence "invalid value" and not "invalid type". Negative
    // times are accepted.
    expect_rows<QueueCursor>({
        {"without id", R"({"createdAt":1,"position":2})", "missing field `id`"},
        {"empty object", "{}", "missing field `createdAt`"},
        {"without creation time", R"({"position":2,"id":"i"})", "missing field `createdAt`"},
        {"without position", R"({"createdAt":1,"id":"i"})", "missing field `position`"},
        {"fractional time", R"({"createdAt":1.5,"position":2,"id":"i"})", "invalid type: floating point `1.5`, expected i64"},
        {"time as text", R"({"createdAt":"1","position":2,"id":"i"})", "invalid type: string \"1\", expected i64"},
        {"negative time", R"({"createdAt":-5,"position":2,"id":"i"})", reads},
        {"time beyond i64", R"({"createdAt":9223372036854775808,"position":2,"id":"i"})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"two elements", R"([1,2])", "invalid length 2, expected struct Cursor with 3 elements"},
        {"as text", R"("c")", "invalid type: string \"c\", expected struct Cursor"},
    });
    // The position stands between the time and the id. Swapping the two numbers would still read
    // without an error, so the fields are checked one by one.
    auto queue = read_ok<QueueCursor>(R"([1,2,"i"])");
    EXPECT_EQ(queue.created_at, 1);
    EXPECT_EQ(queue.position, 2);
    EXPECT_EQ(queue.id, "i");
    expect_rows<HistoryCursor>({
        {"two elements", R"([1,"i"])", reads},
        {"three elements", R"([1,"i","x"])", "invalid length 3, expected fewer elements in array"},
        {"one element", R"([1])", "invalid length 1, expected struct Cursor with 2 elements"},
        {"as text", R"("c")", "invalid type: string \"c\", expected struct Cursor"},
    });
}

}  // namespace
}  // namespace tovik::records
