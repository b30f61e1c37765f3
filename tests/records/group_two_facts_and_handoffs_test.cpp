// Grounding facts (approved facts with quantities, message source facts) and the records
// around marketing handoffs (delivery versions, reminder changes, export sources).
#include <gtest/gtest.h>

#include "records/grounding/grounding_facts.h"
#include "records/group_two_rows.h"
#include "records/marketing/handoff_records.h"

namespace tovik::records {
namespace {

// Thirteen of the fifteen members of a fact, without braces; fact() adds the quantities and the
// version. The id member has to keep its exact text and comma, because the ApprovedFacts test cuts
// it out to get a fact without an id.
const std::string fact_head =
    R"("id":"f1","snapshotId":"s1","evidence":"e","subject":"Ann","subjectTokens":["ann"],"relation":"works_at",)"
    R"("objectText":"Acme","object":["acme"],"polarity":"affirmative","conditions":[],"qualifiers":[],)"
    R"("scope":"first_party","confirmation":"from_source")";

// Closes the object around fact_head. The quantities are the text of a JSON array, and more is
// appended as it is, so it must be empty or start with a comma. By default it adds version 1;
// fact("[]", "") leaves the version out, and a longer text can repeat an earlier key to override
// its value.
std::string fact(const std::string& quantities, const std::string& more = R"(,"version":1)") {
    return "{" + fact_head + R"(,"quantities":)" + quantities + more + "}";
}

// Edit and ExportSource are chosen by a tag and go through the helper for tagged types.
// ReminderChange only contains an edit, so it is checked as a plain record.
TEST(GroupTwoFactsAndHandoffs, GenericCases) {
    expect_generic_cases<ApprovedFact>(fact(R"([{"value":"12","unit":"months"}])"));
    expect_generic_cases<Quantity>(R"({"value":"12","unit":"months"})");
    expect_generic_cases<MessageSourceFact>(R"({"sourceId":"s1","factType":"t","value":{"amount":120},"userApproved":true})");
    expect_generic_cases<DeliveryVersions>(R"({"draftVersionId":"d","mediaVersionIds":["m1","m2"]})");
    expect_generic_cases<ReminderChange>(
        R"({"id":"h1","requestId":"q1","edit":{"action":"replace","scheduledFor":10,)"
        R"("versions":{"draftVersionId":"d","mediaVersionIds":[]}}})");
    expect_tagged_generic_cases<Edit>(R"({"action":"move","scheduledFor":1700000000000})");
    expect_tagged_generic_cases<ExportSource>(
        R"({"kind":"draft","id":"d1","versions":{"draftVersionId":"v","mediaVersionIds":["m"]}})");
}

TEST(GroupTwoFactsAndHandoffs, ApprovedFacts) {
    // The written text is the yardstick: two inputs count as equal when the records read from them
    // write the same JSON.
    const std::string same = write_text(value_of<ApprovedFact>(fact(R"([{"value":"12","unit":"months"}])")));
    // A quantity given as an array, and one with its keys swapped and an unknown approx, must both
    // match the plain object. The extra key is therefore dropped on reading and does not come back
    // on writing.
    for (const char* quantities : {R"([["12","months"]])", R"([{"unit":"months","value":"12","approx":true}])"}) {
        // Adds the quantities text to a failure message, which tells the rounds of the loop apart.
        SCOPED_TRACE(quantities);
        EXPECT_EQ(write_text(value_of<ApprovedFact>(fact(quantities))), same);
    }
    // The empty second argument drops the version, so once the id is cut out too, the row using
    // this text shows that the missing id is reported first.
    std::string without_id = fact("[]", "");
    // The 10 is the length of the searched text with its trailing comma; a comma left behind would
    // make the object invalid JSON. If the id in fact_head changes, find returns npos and replace
    // throws std::out_of_range, so change both together.
    without_id.replace(without_id.find(R"("id":"f1",)"), 10, "");
    // A key repeated at the end replaces the sample's value: a parsed object keeps the last.
    expect_value_rows<ApprovedFact>({
        {"extra key ignored", fact("[]", R"(,"version":1,"note":[{"x":1}])"), reads},
        {"no version", fact("[]", ""), "missing field `version`"},
        {"no id and no version", without_id, "missing field `id`"},
        {"unknown polarity", fact("[]", R"(,"version":1,"polarity":"positive")"),
         "unknown variant `positive`, expected `affirmative` or `negative`"},
        {"scope in another case", fact("[]", R"(,"version":1,"scope":"First_party")"),
         "unknown variant `First_party`, expected one of `first_party`, `third_party`, `unspecified`"},
        {"unknown confirmation", fact("[]", R"(,"version":1,"confirmation":"guessed")"),
         "unknown variant `guessed`, expected `from_source` or `user_confirmed`"},
        {"null object text", fact("[]", R"(,"version":1,"objectText":null)"),
         "invalid type: null, expected a string"},
        {"numeric quantity", fact(R"([{"value":12,"unit":"months"}])"), "invalid type: integer `12`, expected a string"},
        {"version too large", fact("[]", R"(,"version":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
        {"fourteen elements", R"(["f","s","e","S",[],"r","o",[],"negative",[],[],[],"unspecified","user_confirmed"])",
         "invalid length 14, expected struct ApprovedFact with 15 elements"},
        {"sixteen elements", R"(["f","s","e","S",[],"r","o",[],"negative",[],[],[],"unspecified","user_confirmed",1,2])",
         "invalid length 16, expected fewer elements in array"},
    });
    // The second fact has no version. One bad element fails the whole list, and the message is the
    // element's own, without its index.
    auto facts = read_from_value<std::vector<ApprovedFact>>(json::parse("[" + fact("[]") + "," + fact("[]", "") + "]").value());
    EXPECT_EQ(outcome(facts), "missing field `version`");
    // Enum values are written as JSON strings, quotes included, in the spelling that reading
    // accepts.
    EXPECT_EQ(write_text(FactScope::unspecified), R"("unspecified")");
    EXPECT_EQ(write_text(FactPolarity::negative), R"("negative")");
}

TEST(GroupTwoFactsAndHandoffs, MessageSourceFacts) {
    auto plain = value_of<MessageSourceFact>(R"({"sourceId":"s1","factType":"t","value":120})");
    // An absent userApproved counts as not approved, but an explicit null is refused below.
    EXPECT_FALSE(plain.user_approved);
    // The array stops before userApproved, the fourth element, which takes the same default as the
    // absent key.
    EXPECT_EQ(write_text(value_of<MessageSourceFact>(R"(["s1","t",120])")), write_text(plain));
    EXPECT_TRUE(value_of<MessageSourceFact>(R"({"sourceId":"s1","factType":"t","value":null,"userApproved":true})")
                    .value.is_null());
    // Writing only the value shows that the object comes through intact while the unknown note
    // beside it is skipped.
    EXPECT_EQ(write_text(value_of<MessageSourceFact>(
                  R"({"sourceId":"s1","factType":"t","value":{"amount":120},"note":"x"})")
                             .value),
              R"({"amount":120})");
    // Too few and too many elements give different messages: two elements stop at position 2,
    // where value has no default, while a fifth is refused as surplus although the first four are
    // good.
    expect_value_rows<MessageSourceFact>({
        {"no value", R"({"sourceId":"s1","factType":"t"})", "missing field `value`"},
        {"null approval", R"({"sourceId":"s1","factType":"t","value":1,"userApproved":null})",
         "invalid type: null, expected a boolean"},
        {"approval as text", R"({"sourceId":"s1","factType":"t","value":1,"userApproved":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {"two elements", R"(["s1","t"])", "invalid length 2, expected struct MessageSourceFact with 4 elements"},
        {"five elements", R"(["s1","t",1,true,"x"])", "invalid length 5, expected fewer elements in array"},
    });
    // The first element is good, so the message comes from the second. An object is not taken as a
    // list of one.
    expect_value_rows<std::vector<MessageSourceFact>>({
        {"second element bad", R"([{"sourceId":"s1","factType":"t","value":1},{"factType":"t","value":2}])",
         "missing field `sourceId`"},
        {"not a list", R"({"sourceId":"s1"})", "invalid type: map, expected a sequence"},
    });
}

TEST(GroupTwoFactsAndHandoffs, ReminderChanges) {
    // Cancel skips keys it does not use, here even the scheduledFor that the other two actions
    // need. Move is stricter: the first row below refuses an extra versions key.
    EXPECT_TRUE(std::holds_alternative<CancelReminder>(value_of<Edit>(R"({"action":"cancel","scheduledFor":5,"note":"x"})")));
    EXPECT_EQ(std::get<MoveReminder>(value_of<Edit>(R"({"action":"move","scheduledFor":-5})")).scheduled_for, -5);
    // Array form at two levels: the tag, the time, then the versions as an array of the draft id
    // and the media list. With auto, replace is an object of its own and does not depend on the
    // variant it was taken from.
    auto replace = std::get<ReplaceReminder>(value_of<Edit>(R"(["replace", 10, ["d", ["m1", "m2"]]])"));
    EXPECT_EQ(replace.scheduled_for, 10);
    EXPECT_EQ(replace.versions.draft_version_id, "d");
    // The outer parentheses keep the macro from splitting its arguments at the comma between m1
    // and m2.
    EXPECT_EQ(replace.versions.media_version_ids, (std::vector<std::string>{"m1", "m2"}));
    // Because versions on a move is an error, a sender that meant replace does not get a move that
    // silently drops them. The time must be a whole number within i64: 1.5 fails on its type and
    // 9223372036854775808, which is 2^63, on its range. Array lengths leave out the tag, so
    // ["move"] reports 0 and ["move", 1, 2] reports 2.
    expect_value_rows<Edit>({
        {"move with versions",
         R"({"action":"move","scheduledFor":1700000000000,"versions":{"draftVersionId":"d","mediaVersionIds":[]}})",
         "unknown field `versions`, expected `scheduledFor`"},
        {"capital tag", R"({"action":"Move","scheduledFor":1})",
         "unknown variant `Move`, expected one of `cancel`, `move`, `replace`"},
        {"numeric tag", R"({"action":3})", "invalid type: integer `3`, expected variant identifier"},
        {"untagged", R"({"scheduledFor":1})", "missing field `action`"},
        {"replace without versions", R"({"action":"replace","scheduledFor":1})", "missing field `versions`"},
        {"move without time", R"({"action":"move"})", "missing field `scheduledFor`"},
        {"fractional time", R"({"action":"move","scheduledFor":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {"null time", R"({"action":"move","scheduledFor":null})", "invalid type: null, expected i64"},
        {"time too large", R"({"action":"move","scheduledFor":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"move array without time", R"(["move"])", "invalid length 0, expected struct variant Edit::Move with 1 element"},
        {"move array too long", R"(["move", 1, 2])", "invalid length 2, expected 1 element in sequence"},
        {"cancel array with element", R"(["cancel", 1])", "invalid length 1, expected 0 elements in sequence"},
        {"empty array", "[]", "missing field `action`"},
    });
    // Unlike the facts, this record refuses unknown keys and lists the allowed ones. The media
    // list is required even when it is empty.
    expect_value_rows<DeliveryVersions>({
        {"note", R"({"draftVersionId":"d","mediaVersionIds":[],"note":"x"})",
         "unknown field `note`, expected `draftVersionId` or `mediaVersionIds`"},
        {"no media", R"({"draftVersionId":"d"})", "missing field `mediaVersionIds`"},
        {"numeric media", R"({"draftVersionId":"d","mediaVersionIds":[7]})", "invalid type: integer `7`, expected a string"},
    });
    // The same strictness holds one level up. A null edit is refused before a tag is looked for,
    // so the message names the enum and not a missing action.
    expect_value_rows<ReminderChange>({
        {"extra key", R"({"id":"h","requestId":"q","edit":{"action":"cancel"},"extra":1})",
         "unknown field `extra`, expected one of `id`, `requestId`, `edit`"},
        {"null edit", R"({"id":"h","requestId":"q","edit":null})",
         "invalid type: null, expected internally tagged enum Edit"},
    });
    EXPECT_EQ(write_text(Edit{CancelReminder{}}), R"({"action":"cancel"})");
    // The braces nest as the time, then the versions made of a draft id and a media list. The tag
    // is written first, then the members in that order.
    EXPECT_EQ(write_text(Edit{ReplaceReminder{10, {"d", {"m"}}}}),
              R"({"action":"replace","scheduledFor":10,"versions":{"draftVersionId":"d","mediaVersionIds":["m"]}})");
}

TEST(GroupTwoFactsAndHandoffs, ExportSources) {
    EXPECT_EQ(write_text(value_of<ExportSource>(R"(["handoff","h1"])")),
              write_text(value_of<ExportSource>(R"({"kind":"handoff","id":"h1"})")));
    // The kind decides which keys are allowed: a draft must come with versions, a handoff must
    // not. The tag alone as text is not accepted. The short draft has two elements but reports 1,
    // the id after the tag, where a draft needs 2; the long handoff reports 2 where only the id
    // may follow.
    expect_value_rows<ExportSource>({
        {"handoff with versions",
         R"({"kind":"handoff","id":"h1","versions":{"draftVersionId":"d","mediaVersionIds":[]}})",
         "unknown field `versions`, expected `id`"},
        {"draft without versions", R"({"kind":"draft","id":"d1"})", "missing field `versions`"},
        {"draft without id", R"({"kind":"draft","versions":{"draftVersionId":"v","mediaVersionIds":["m"]}})",
         "missing field `id`"},
        {"capital tag", R"({"kind":"Draft","id":"d1"})", "unknown variant `Draft`, expected `draft` or `handoff`"},
        {"untagged", R"({"id":"d1"})", "missing field `kind`"},
        {"null tag", R"({"kind":null,"id":"d1"})", "invalid type: null, expected variant identifier"},
        {"tag alone", R"("handoff")", "invalid type: string \"handoff\", expected internally tagged enum ExportSource"},
        {"short draft", R"(["draft","d1"])", "invalid length 1, expected struct variant ExportSource::Draft with 2 elements"},
        {"long handoff", R"(["handoff","h1","x"])", "invalid length 2, expected 1 element in sequence"},
    });
}

}  // namespace
}  // namespace tovik::records
