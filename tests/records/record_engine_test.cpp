// The generic record engine, on small records declared here for the purpose.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/engine/container_kinds.h"
#include "records/engine/json_forms.h"

namespace tovik::records {
namespace {

struct VersionPin {
    std::string task_id;
    std::string version_id;
    std::string digest;
};
const RecordSpec& record_spec(std::type_identity<VersionPin>) {
    // The declaration is built once, on the first call, and handed out by reference. The order of
    // the fields sets three things: the key order of written text, the places in the array form
    // and the order of names in the unknown field message.
    static const RecordSpec spec = make_record_spec(
        "VersionPin",
        {required<&VersionPin::task_id>("taskId"), required<&VersionPin::version_id>("versionId"),
         required<&VersionPin::digest>("digest")},
        UnknownKeys::refuse);
    return spec;
}

enum class Level { low, high };
const EnumSpec& enum_spec(std::type_identity<Level>) {
    // Names pair with the enumerators by position, so high, the second enumerator, is written as
    // the second name; reordering one list alone would change what stored text means.
    static const EnumSpec spec{"Level", {"low", "high"}};
    return spec;
}

struct Sample {
    std::string name;
    std::optional<std::string> note;
    uint32_t count = 0;
    int64_t offset = 0;
    std::vector<std::string> tags;
    std::optional<VersionPin> pin;
    Level level = Level::low;
    nlohmann::json extra;
    double ratio = 0;
};
const RecordSpec& record_spec(std::type_identity<Sample>) {
    // Only name and count must be present in an object. note is optional rather than defaulted,
    // which matters in the array form: its place must be filled, if only with null, while the
    // places after count may be missing. Unknown keys are skipped, as no refusal is asked for.
    static const RecordSpec spec = make_record_spec(
        "Sample", {
                      required<&Sample::name>("name"),
                      optional<&Sample::note>("note"),
                      required<&Sample::count>("count"),
                      defaulted<&Sample::offset>("offset"),
                      defaulted<&Sample::tags>("tags"),
                      defaulted<&Sample::pin>("pin"),
                      defaulted<&Sample::level>("level"),
                      defaulted<&Sample::extra>("extra"),
                      defaulted<&Sample::ratio>("ratio"),
                  });
    return spec;
}

// A version pin with one key of its own after the pin's.
struct StampedPin {
    std::optional<int64_t> before;
    VersionPin pin;
    int64_t stamp = 0;
};
const RecordSpec& record_spec(std::type_identity<StampedPin>) {
    // The pin's three fields take places 1 to 3, between before and stamp, so the array form has
    // five elements, such as `[7,"t","v","d",9]`.
    static const RecordSpec spec = make_record_spec(
        "StampedPin", {defaulted<&StampedPin::before>("before"), flattened<&StampedPin::pin>(),
                       required<&StampedPin::stamp>("stamp")});
    return spec;
}

// A key that may be missing, or present as null, or hold a text: three different answers.
struct MaybeNull {
    // The outer optional says whether the key was there and the inner one whether it held a text.
    // omit_when_empty acts on the outer one, so a null inside is still written.
    std::optional<std::optional<std::string>> label;
    int64_t stamp = 0;
};
const RecordSpec& record_spec(std::type_identity<MaybeNull>) {
    static const RecordSpec spec = make_record_spec(
        "MaybeNull", {optional<&MaybeNull::label>("label").omit_when_empty(), required<&MaybeNull::stamp>("stamp")});
    return spec;
}

struct EngineTextType {};
struct EngineArrayType {
    std::string items;
    uint32_t min = 0;
};
using EngineDataType = std::variant<EngineTextType, EngineArrayType>;
const RecordSpec& record_spec(std::type_identity<EngineArrayType>) {
    static const RecordSpec spec = make_record_spec(
        "DataType::Array", {required<&EngineArrayType::items>("items"), required<&EngineArrayType::min>("min")},
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}
const TaggedSpec& tagged_spec(std::type_identity<EngineDataType>) {
    // Entries follow the order of the alternatives in EngineDataType. The null pointer marks a
    // variant with no fields of its own; the other points at a static declaration, so it stays
    // valid for the whole run.
    static const TaggedSpec spec{"DataType", "kind", {{"text", nullptr}, {"array", &record_spec(std::type_identity<EngineArrayType>{})}}};
    return spec;
}

struct RecordEngineCase {
    const char* name;
    const char* json;
    const char* expected;  // empty: reads
};

// Takes the read as a parameter so that one table format serves several types. An unexpected
// success becomes the word `read`, which then shows in the mismatch.
void expect_value_reads(const RecordEngineCase& c, auto read) {
    SCOPED_TRACE(c.name);
    auto value = json::parse(c.json);
    ASSERT_TRUE(value.has_value()) << value.error();
    auto result = read(*value);
    if (std::string(c.expected).empty())
        EXPECT_TRUE(result.has_value()) << result.error();
    else
        EXPECT_EQ(result.has_value() ? std::string("read") : result.error(), c.expected);
}

TEST(RecordEngine, ReadsVersionPinFromValues) {
    // Parsing sorts an object's keys and keeps the last of a repeated one before the engine sees
    // them. That is why `a` is refused ahead of the bad taskId in the same object, and why a
    // repeated taskId is accepted here although stored text refuses a repeated key.
    const RecordEngineCase cases[] = {
        {"object", R"({"taskId":"t","versionId":"v","digest":"d"})", ""},
        {"array", R"(["t","v","d"])", ""},
        {"short array", R"(["t","v"])", "invalid length 2, expected struct VersionPin with 3 elements"},
        {"long array", R"(["t","v","d","e"])", "invalid length 4, expected fewer elements in array"},
        {"repeated key keeps last", R"({"taskId":"t","taskId":"u","versionId":"v","digest":"d"})", ""},
        {"first missing reported", R"({"digest":"d"})", "missing field `taskId`"},
        {"unknown key refused", R"({"taskId":"t","versionId":"v","digest":"d","x":1})",
         "unknown field `x`, expected one of `taskId`, `versionId`, `digest`"},
        {"refused key before bad value", R"({"a":1,"b":2,"taskId":5})",
         "unknown field `a`, expected one of `taskId`, `versionId`, `digest`"},
        {"string", R"("t")", "invalid type: string \"t\", expected struct VersionPin"},
        {"null text", R"({"taskId":null})", "invalid type: null, expected a string"},
        {"case differs", R"({"TaskId":"t"})",
         "unknown field `TaskId`, expected one of `taskId`, `versionId`, `digest`"},
    };
    for (const auto& c : cases)
        expect_value_reads(c, [](const nlohmann::json& v) { return read_from_value<VersionPin>(v); });
    auto pin = read_from_value<VersionPin>(json::parse(R"({"taskId":"t","taskId":"u","versionId":"v","digest":"d"})").value());
    EXPECT_EQ(pin->task_id, "u");
}

TEST(RecordEngine, ReadsFieldKindsFromValues) {
    // The limits sit just past each type: 4294967296 is 2 to the power 32, one more than a u32
    // holds, and 9223372036854775808 is 2 to the power 63, one more than an i64 holds. A whole
    // float such as 3.0 is still refused for an integer, while a float field accepts the integer
    // 3. Null passes for an optional field but not for a defaulted list, where only a missing key
    // gives the default.
    const RecordEngineCase cases[] = {
        {"minimal", R"({"name":"n","count":1})", ""},
        {"optional null", R"({"name":"n","note":null,"count":1})", ""},
        {"u32 float", R"({"name":"n","count":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {"u32 negative", R"({"name":"n","count":-1})", "invalid value: integer `-1`, expected u32"},
        {"u32 too big", R"({"name":"n","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"i64 too big", R"({"name":"n","count":1,"offset":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"i64 whole float", R"({"name":"n","count":1,"offset":3.0})",
         "invalid type: floating point `3.0`, expected i64"},
        {"defaulted list null", R"({"name":"n","count":1,"tags":null})", "invalid type: null, expected a sequence"},
        {"list element", R"({"name":"n","count":1,"tags":["a",1]})", "invalid type: integer `1`, expected a string"},
        {"optional text number", R"({"name":"n","note":5,"count":1})", "invalid type: integer `5`, expected a string"},
        {"nested failure unchanged", R"({"name":"n","count":1,"pin":{"taskId":"t"}})", "missing field `versionId`"},
        {"first bad key in key order", R"({"name":5,"count":"x"})", "invalid type: string \"x\", expected u32"},
        {"unknown variant", R"({"name":"n","count":1,"level":"mid"})", "unknown variant `mid`, expected `low` or `high`"},
        {"variant as map", R"({"name":"n","count":1,"level":{"high":null}})", ""},
        {"variant map value", R"({"name":"n","count":1,"level":{"high":1}})", "invalid type: integer `1`, expected unit"},
        {"variant map keys", R"({"name":"n","count":1,"level":{}})", "invalid value: map, expected map with a single key"},
        {"variant number", R"({"name":"n","count":1,"level":1})", "invalid type: integer `1`, expected string or map"},
        {"extra ignored", R"({"name":"n","count":1,"zzz":[1,{"deep":true}]})", ""},
        {"f64 from integer", R"({"name":"n","count":1,"ratio":3})", ""},
        {"boolean text", R"({"name":true,"count":1})", "invalid type: boolean `true`, expected a string"},
        {"array with defaults", R"(["n",null,1])", ""},
        {"array missing optional", R"(["n"])", "invalid length 1, expected struct Sample with 9 elements"},
    };
    for (const auto& c : cases)
        expect_value_reads(c, [](const nlohmann::json& v) { return read_from_value<Sample>(v); });
}

TEST(RecordEngine, ReadsStoredTextWithPositions) {
    // Columns count the characters read so far, so an error in a text or number already read
    // points at its last character: in `{"name":"n","count":"x"}` the closing quote of `"x"` is
    // character 23. A map where a text is wanted is refused before its brace is read, which gives
    // 8, the colon, in `{"name":{}}`. Keys are taken in the order written, unlike in a parsed
    // value, so the bad count is reported ahead of the bad name that follows it.
    const RecordEngineCase cases[] = {
        {"missing", R"({"name":"n"})", "missing field `count` at line 1 column 12"},
        {"duplicate", R"({"name":"n","name":"m","count":1})", "duplicate field `name` at line 1 column 18"},
        {"wrong kind", R"({"name":"n","count":"x"})", "invalid type: string \"x\", expected u32 at line 1 column 23"},
        {"range", R"({"count":-1,"name":"n"})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {"map where text", R"({"name":{}})", "invalid type: map, expected a string at line 1 column 8"},
        {"text order decides", R"({"count":"x","name":5})", "invalid type: string \"x\", expected u32 at line 1 column 12"},
        {"long array", R"(["n",null,1,0,[],null,"low",null,1.5,7])", "trailing characters at line 1 column 38"},
        {"short array", R"(["n",null])", "invalid length 2, expected struct Sample with 9 elements at line 1 column 10"},
        {"syntax", R"({"name":"n","count":1,})", "trailing comma at line 1 column 23"},
        {"trailing", "{\"name\":\"n\",\"count\":1} x", "trailing characters at line 1 column 24"},
        {"unknown variant", R"({"name":"n","count":1,"level":"mid"})",
         "unknown variant `mid`, expected `low` or `high` at line 1 column 35"},
        {"ok with spaces", " {\"name\" : \"n\", \"count\" : 1, \"x\": [1, {\"y\": 2}]}\n", ""},
        // A skipped member is still read as JSON: what the reader refuses, it refuses too.
        {"skipped lone surrogate", R"({"name":"n","count":1,"x":"\udc00"})",
         "lone leading surrogate in hex escape at line 1 column 33"},
        {"skipped invalid UTF-8", "{\"name\":\"n\",\"count\":1,\"x\":\"\xff\"}",
         "invalid unicode code point at line 1 column 29"},
        {"skipped number out of range", R"({"name":"n","count":1,"x":1e400})",
         "number out of range at line 1 column 31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = read_from_text<Sample>(c.json);
        if (std::string(c.expected).empty())
            EXPECT_TRUE(result.has_value()) << result.error();
        else
            EXPECT_EQ(result.has_value() ? std::string("read") : result.error(), c.expected);
    }
}

TEST(RecordEngine, WritesDeclarationOrderAndSortedValues) {
    Sample sample;
    sample.name = "line\n\"é\"";
    sample.count = 2;
    sample.tags = {"a"};
    sample.level = Level::high;
    // The keys are given out of order and one value is a whole float, to show that free-form JSON
    // is sorted and that 2.0 does not shrink to 2.
    sample.extra = json::parse(R"({"b":1,"a":2.0})").value();
    EXPECT_EQ(write_text(sample),
              R"({"name":"line\n\"é\"","note":null,"count":2,"offset":0,"tags":["a"],"pin":null,)"
              R"("level":"high","extra":{"a":2.0,"b":1},"ratio":0.0})");
    EXPECT_EQ(json::to_text(to_value(sample)),
              R"({"count":2,"extra":{"a":2.0,"b":1},"level":"high","name":"line\n\"é\"","note":null,)"
              R"("offset":0,"pin":null,"ratio":0.0,"tags":["a"]})");
    auto again = read_from_text<Sample>(write_text(sample));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(write_text(*again), write_text(sample));
}

// A missing key, a null and a text each read back as themselves and are written again as
// they were read, from text and from a value alike.
TEST(RecordEngine, AnOptionalOfAnOptionalTellsAMissingKeyFromANull) {
    // The three texts differ only in label, so folding two of the states together would make at
    // least one text come back changed. They use the writer's exact layout, since the comparison
    // is by characters.
    for (const char* text : {R"({"stamp":1})", R"({"label":null,"stamp":1})", R"({"label":"x","stamp":1})"}) {
        SCOPED_TRACE(text);
        auto read = read_from_text<MaybeNull>(text);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(write_text(*read), text);
        auto value = read_from_value<MaybeNull>(json::parse(text).value());
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(write_text(*value), text);
    }
    EXPECT_FALSE(read_from_text<MaybeNull>(R"({"stamp":1})")->label.has_value());
    const auto null_label = read_from_text<MaybeNull>(R"({"label":null,"stamp":1})")->label;
    EXPECT_TRUE(null_label.has_value() && !null_label->has_value());
}

// A flattened record's fields stand at its place as the outer record's own, in every form.
TEST(RecordEngine, FlattenedRecordsReadAndWriteTheirFieldsInPlace) {
    StampedPin stamped{7, {"t", "v", "d"}, 9};
    const std::string text = R"({"before":7,"taskId":"t","versionId":"v","digest":"d","stamp":9})";
    EXPECT_EQ(write_text(stamped), text);
    EXPECT_EQ(json::to_text(to_value(stamped)), R"({"before":7,"digest":"d","stamp":9,"taskId":"t","versionId":"v"})");
    // The third form leaves out before, which then stays empty, so the value read is compared with
    // the text read rather than with the original text. The pin's keys come in reverse there,
    // after stamp, since order matters only in the array form.
    for (const char* form : {text.c_str(), R"([7,"t","v","d",9])", R"({"stamp":9,"digest":"d","versionId":"v","taskId":"t"})"}) {
        SCOPED_TRACE(form);
        auto read = read_from_text<StampedPin>(form);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->pin.task_id, "t");
        EXPECT_EQ(read->pin.digest, "d");
        EXPECT_EQ(read->stamp, 9);
        auto value = read_from_value<StampedPin>(json::parse(form).value());
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(write_text(*value), write_text(*read));
    }
    // The missing digest is noticed at the closing brace, character 40, and is named as if it were
    // the outer record's own field.
    EXPECT_EQ(read_from_text<StampedPin>(R"({"taskId":"t","versionId":"v","stamp":9})").error(),
              "missing field `digest` at line 1 column 40");
}

// A field knows one holder, so a record may not flatten one that flattens another: the
// declaration stops the program at its first use, in the release build too.
struct DoublyFlattened {
    StampedPin stamped;
};
const RecordSpec& record_spec(std::type_identity<DoublyFlattened>) {
    // This record flattens StampedPin, which flattens VersionPin, so taskId is the first field
    // that lies two flattened records deep; before belongs to StampedPin itself and is not the one
    // named.
    static const RecordSpec spec = make_record_spec("DoublyFlattened", {flattened<&DoublyFlattened::stamped>()});
    return spec;
}

TEST(RecordEngineDeathTest, AFlattenedRecordThatFlattensAnotherStopsTheProgram) {
    // The threadsafe style runs the test program again for the child instead of carrying on from a
    // fork, which avoids trouble when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The call has to stay inside the macro, where only the child process ends; made directly, it
    // would end the whole test run. The pattern is a regular expression, hence the escaped
    // brackets and full stop.
    EXPECT_DEATH(record_spec(std::type_identity<DoublyFlattened>{}),
                 "The record DoublyFlattened flattens a record that flattens another \\(field `taskId`\\)\\.");
}

TEST(RecordEngine, ReadsAndWritesTaggedEnumerations) {
    // In the array form the tag takes the first place and is not counted: `["array","x"]` reports
    // length 1 and `["array","x",1,2]` length 3. Too many elements also give another wording here
    // than for a plain record. A variant without fields ignores extra keys in an object but
    // accepts no further element in an array.
    const RecordEngineCase cases[] = {
        {"unit", R"({"kind":"text","anything":1})", ""},
        {"struct", R"({"min":1,"kind":"array","items":"x"})", ""},
        {"array form", R"(["array","x",1])", ""},
        {"short variant", R"(["array","x"])", "invalid length 1, expected struct variant DataType::Array with 2 elements"},
        {"long variant", R"(["array","x",1,2])", "invalid length 3, expected 2 elements in sequence"},
        {"unit with element", R"(["text",1])", "invalid length 1, expected 0 elements in sequence"},
        {"missing tag", R"({"items":"x"})", "missing field `kind`"},
        {"empty array", R"([])", "missing field `kind`"},
        {"unknown tag", R"({"kind":"map"})", "unknown variant `map`, expected `text` or `array`"},
        {"numeric tag", R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {"not a value", R"("text")", "invalid type: string \"text\", expected internally tagged enum DataType"},
        {"refused content key", R"({"kind":"array","items":"x","min":1,"z":0})",
         "unknown field `z`, expected `items` or `min`"},
    };
    for (const auto& c : cases)
        expect_value_reads(c, [](const nlohmann::json& v) { return read_from_value<EngineDataType>(v); });

    EngineDataType array = EngineArrayType{"x", 2};
    EXPECT_EQ(write_text(array), R"({"kind":"array","items":"x","min":2})");
    EXPECT_EQ(json::to_text(to_value(array)), R"({"items":"x","kind":"array","min":2})");
    // The tag stands between the fields here, so reading from text cannot rely on meeting it
    // before the content.
    auto read = read_from_text<EngineDataType>(R"({"items":"x","kind":"array","min":2})");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(std::get<EngineArrayType>(*read).min, 2u);
}

TEST(RecordEngine, ReadsListsElementByElement) {
    auto pins = read_from_text<std::vector<VersionPin>>(R"([{"taskId":"a","versionId":"b","digest":"c"},["d","e","f"]])");
    ASSERT_TRUE(pins.has_value()) << pins.error();
    ASSERT_EQ(pins->size(), 2u);
    EXPECT_EQ((*pins)[1].digest, "f");
    EXPECT_TRUE(read_from_text<std::vector<VersionPin>>("[]").value().empty());
    EXPECT_EQ(read_from_text<std::vector<VersionPin>>(R"([["a","b","c"],["d"]])").error(),
              "invalid length 1, expected struct VersionPin with 3 elements at line 1 column 20");
    // The column is 0 because the brace is only looked at, not read. In the nested failure above,
    // column 20 counts from the start of the whole list, to the bracket that closes `["d"]`.
    EXPECT_EQ(read_from_text<std::vector<VersionPin>>(R"({})").error(),
              "invalid type: map, expected a sequence at line 1 column 0");
    EXPECT_EQ(read_from_text<std::vector<VersionPin>>("[[\"a\",\"b\",\"c\"]] x").error(),
              "trailing characters at line 1 column 17");
}

TEST(RecordEngine, ASharedValueIsWrittenFromItsKeptTextUntilAHolderEditsIt) {
    VersionPin pin{"task", "v1", "abc"};
    const std::string written = write_text(pin);
    // Keeps the text next to the value so that write_text can reuse it. That holds only while the
    // value stays unchanged, which is why an edit must drop the text.
    Shared<VersionPin> kept = shared_with_written_form(pin);
    ASSERT_NE(kept.written_form(), nullptr);
    EXPECT_EQ(*kept.written_form(), written);
    EXPECT_EQ(write_text(kept), written);

    // A copy shares the value; editing it leaves every other holder's as it was.
    Shared<VersionPin> copy = kept;
    EXPECT_EQ(&*copy, &*kept);
    // With two holders, edit gives the copy a pin of its own before the change, so kept still sees
    // `abc`.
    copy.edit().digest = "def";
    EXPECT_EQ(kept->digest, "abc");
    EXPECT_EQ(write_text(kept), written);
    // A text kept past the edit would still say `abc`; with none held, the writer builds it from
    // the fields again.
    EXPECT_EQ(copy.written_form(), nullptr);
    EXPECT_EQ(write_text(copy), R"({"taskId":"task","versionId":"v1","digest":"def"})");

    // A holder alone with its value edits it in place, and drops the kept text there too.
    Shared<VersionPin> alone = shared_with_written_form(pin);
    // The address is noted before the edit, so that finding it unchanged afterwards shows that a
    // sole holder is edited without a copy.
    const VersionPin* before = &*alone;
    alone.edit().task_id = "other";
    EXPECT_EQ(&*alone, before);
    EXPECT_EQ(write_text(alone), R"({"taskId":"other","versionId":"v1","digest":"abc"})");

    // Read forms are the held value's.
    EXPECT_EQ(MUST(read_from_text<Shared<VersionPin>>(written))->digest, "abc");
    EXPECT_EQ(to_value(kept), to_value(pin));
}

}  // namespace
}  // namespace tovik::records
