/*
 * Runs the checks shared by declared records and tagged enumerations, working on type-erased
 * values so that one compiled body serves them all. The two read outcome functions make a fresh
 * value, read JSON into it and write it back as text, so that successes and failures can both be
 * compared as strings. The record and tagged checks then derive altered inputs from one good
 * sample and compare the outcomes with texts composed from the declaration. They first prove that
 * the sample itself reads, since the later expectations rest on it.
 */
#include "records/record_cases.h"

namespace tovik::records {

namespace {

nlohmann::json value_of(const KindOps& ops, const void* value) {
    nlohmann::json out;
    ops.to_value(out, value);
    return out;
}

std::string text_of(const KindOps& ops, const void* value) {
    std::string out;
    ops.write_text(out, value);
    return out;
}

}  // namespace

// On failure the value is dropped and a null pointer returned with the bare message, which has no
// line and column because a parsed value has no positions.
ReadOutcome read_value_outcome(const ErasedValue& kind, const nlohmann::json& value) {
    std::shared_ptr<void> held = kind.make();
    auto read = kind.ops->read_value(value, held.get(), ValueMode::plain);
    if (!read)
        return ReadOutcome{false, read.error().message, nullptr};
    return ReadOutcome{true, text_of(*kind.ops, held.get()), held};
}

ReadOutcome read_text_outcome(const ErasedValue& kind, std::string_view text) {
    std::shared_ptr<void> held = kind.make();
    json::TextReader reader(text);
    auto read = kind.ops->read_text(reader, held.get());
    if (!read)
        return ReadOutcome{false, read.error().text(), nullptr};
    // Reading stops after one value, so without this check a text such as `{...} x` would pass. It
    // must follow the read, which leaves the reader just past the value.
    if (auto end = reader.end(); !end)
        return ReadOutcome{false, end.error().text(), nullptr};
    return ReadOutcome{true, text_of(*kind.ops, held.get()), held};
}

std::string outcome_text(const ReadOutcome& read) { return read.read ? std::string("reads") : read.text; }

void expect_record_writers_agree(const RecordSpec& spec, const KindOps& ops, const void* record) {
    SCOPED_TRACE("writers of " + spec.name);
    std::string text = text_of(ops, record);
    nlohmann::json value = value_of(ops, record);
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Parsing the written text and printing it again sorts its keys, so this compares members and
    // values but not order. Order is checked separately below, against the declared keys that the
    // value form holds; a key left out when empty is thus left out of the expected list too.
    EXPECT_EQ(json::to_text(*parsed), json::to_text(value));
    std::vector<std::string> in_order;
    for (std::string_view key : spec.keys)
        if (value.contains(key))
            in_order.emplace_back(key);
    EXPECT_EQ(written_keys(text), in_order);
}

void expect_record_every_key_written(const RecordSpec& spec, const KindOps& ops, const void* record) {
    SCOPED_TRACE("keys of " + spec.name);
    expect_record_writers_agree(spec, ops, record);
    // Stricter than the agreement check, which accepts a key that both writers omit: here the full
    // declared list must appear.
    std::vector<std::string> all(spec.keys.begin(), spec.keys.end());
    EXPECT_EQ(written_keys(text_of(ops, record)), all);
}

void expect_record_generic_cases(const RecordSpec& spec, const ErasedValue& kind, std::string_view sample) {
    SCOPED_TRACE("generic cases of " + spec.name);
    auto read_value = [&](const nlohmann::json& value) { return outcome_text(read_value_outcome(kind, value)); };
    auto read_text = [&](std::string_view text) { return outcome_text(read_text_outcome(kind, text)); };
    auto sample_value = json::parse(sample);
    ASSERT_TRUE(sample_value.has_value()) << sample_value.error();
    ASSERT_TRUE(sample_value->is_object());

    // The sample reads alike from text and from a value, and survives a round trip.
    ReadOutcome record = read_value_outcome(kind, *sample_value);
    ASSERT_TRUE(record.read) << record.text;
    const std::string written = record.text;
    ReadOutcome from_text = read_text_outcome(kind, sample);
    ASSERT_TRUE(from_text.read) << from_text.text;
    EXPECT_EQ(from_text.text, written);
    ReadOutcome again = read_text_outcome(kind, written);
    ASSERT_TRUE(again.read) << again.text;
    EXPECT_EQ(again.text, written);
    expect_record_writers_agree(spec, *kind.ops, record.value.get());

    // Neither an object nor an array.
    const std::string not_a_record = "invalid type: boolean `true`, expected " + spec.expecting;
    EXPECT_EQ(read_value(nlohmann::json(true)), not_a_record);
    EXPECT_EQ(read_text("true"), not_a_record + " at line 1 column 4");

    // Each required key left out; with every key left out, the first is named.
    std::optional<std::string_view> first_required;
    // Optional and defaulted fields are passed over. Without its key the compact text still ends
    // in the closing brace, and that is where a missing field is noticed: `{"name":"n"}` without
    // `count` fails at column 12, its length.
    for (const FieldSpec& field : spec.fields) {
        if (field.presence != Presence::required)
            continue;
        if (!first_required)
            first_required = field.key;
        SCOPED_TRACE(std::string("without ") + std::string(field.key));
        nlohmann::json without = *sample_value;
        without.erase(std::string(field.key));
        const std::string missing = "missing field `" + std::string(field.key) + "`";
        EXPECT_EQ(read_value(without), missing);
        std::string text = json::to_text(without);
        EXPECT_EQ(read_text(text), missing + " at line 1 column " + std::to_string(text.size()));
    }
    if (first_required)
        EXPECT_EQ(read_value(nlohmann::json::object()), "missing field `" + std::string(*first_required) + "`");
    else
        EXPECT_EQ(read_value(nlohmann::json::object()), "reads");

    // The first key given twice in stored text.
    const nlohmann::json full = value_of(*kind.ops, record.value.get());
    if (!spec.fields.empty()) {
        std::string key(spec.fields.front().key);
        nlohmann::json rest = *sample_value;
        // The writers may omit an empty field, so the sample's own value, or null, stands in when
        // the written form lacks the key.
        nlohmann::json first_value = full.contains(key) ? full[key] : rest.value(key, nlohmann::json());
        rest.erase(key);
        std::string prefix = "{\"" + key + "\":" + json::to_text(first_value) + ",\"" + key + "\"";
        std::string inner = json::to_text(rest).substr(1);  // "...}" or "}"
        std::string text = prefix + ":" + json::to_text(first_value) + (inner == "}" ? "" : ",") + inner;
        // The second key is refused as soon as its name is read, before its colon: for `name`
        // holding `"n"`, the prefix `{"name":"n","name"` is 18 characters long and the error is at
        // column 18.
        EXPECT_EQ(read_text(text), "duplicate field `" + key + "` at line 1 column " + std::to_string(prefix.size()));
    }

    // An unknown key: refused with every key listed, or skipped.
    nlohmann::json with_unknown = *sample_value;
    with_unknown["zzUnknownKey"] = nlohmann::json::parse(R"([1,{"a":null}])");
    if (spec.unknown_keys == UnknownKeys::refuse) {
        EXPECT_EQ(read_value(with_unknown), "unknown field `zzUnknownKey`, expected " + expected_names(spec.keys));
    } else {
        ReadOutcome skipped = read_value_outcome(kind, with_unknown);
        ASSERT_TRUE(skipped.read) << skipped.text;
        EXPECT_EQ(skipped.text, written);
    }

    // The array form: the values in declaration order read as the same record, without the
    // fields only the object form holds.
    nlohmann::json by_position = *sample_value;
    // Fields from array_length on have no place in an array, so they are removed from the
    // comparison record first; otherwise its text could hold values that the array cannot supply.
    for (size_t i = spec.array_length; i < spec.fields.size(); ++i)
        by_position.erase(std::string(spec.fields[i].key));
    ReadOutcome array_record = read_value_outcome(kind, by_position);
    ASSERT_TRUE(array_record.read) << array_record.text;
    const std::string array_written = array_record.text;
    nlohmann::json array = nlohmann::json::array();
    for (size_t i = 0; i < spec.array_length; ++i) {
        std::string key(spec.fields[i].key);
        // Written values come first because they fill in defaults the sample leaves out. Every
        // place below array_length needs a value, since a gap would shift the later ones into the
        // wrong fields.
        if (full.contains(key))
            array.push_back(full[key]);
        else if (sample_value->contains(key))
            array.push_back((*sample_value)[key]);
        else
            FAIL() << "the sample needs the key `" << key << "` to build the array form";
    }
    ReadOutcome from_array = read_value_outcome(kind, array);
    ASSERT_TRUE(from_array.read) << from_array.text;
    EXPECT_EQ(from_array.text, array_written);
    std::string array_text = json::to_text(array);
    ReadOutcome from_array_text = read_text_outcome(kind, array_text);
    ASSERT_TRUE(from_array_text.read) << from_array_text.text;
    EXPECT_EQ(from_array_text.text, array_written);

    // One element too many.
    nlohmann::json longer = array;
    longer.push_back(0);
    EXPECT_EQ(read_value(longer),
              "invalid length " + std::to_string(longer.size()) + ", expected fewer elements in array");
    // The closing bracket gives way to a comma, so the extra 0 stands one past the old length:
    // `["a"]` has 5 characters, and in `["a",0]` the 0 is at column 6. The value form reports the
    // length instead.
    std::string longer_text = array_text.substr(0, array_text.size() - 1) + ",0]";
    EXPECT_EQ(read_text(longer_text), "trailing characters at line 1 column " + std::to_string(array_text.size() + 1));

    // Too short: cut before the last field that has no default, and the empty array.
    std::optional<size_t> first_needed;
    std::optional<size_t> last_needed;
    // Optional fields count as needed here, because a place in an array cannot be skipped as a key
    // can. With fields required, optional, required, defaulted, first_needed is 0 and last_needed
    // is 2, so the array cut to two elements reports length 2.
    for (size_t i = 0; i < spec.fields.size(); ++i) {
        if (spec.fields[i].presence == Presence::defaulted)
            continue;
        if (!first_needed)
            first_needed = i;
        last_needed = i;
    }
    const std::string too_short = ", expected " + spec.expecting_with_length;
    if (last_needed) {
        nlohmann::json shorter(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(*last_needed));
        if (!shorter.is_array())
            shorter = nlohmann::json::array();
        std::string shorter_text = json::to_text(shorter);
        EXPECT_EQ(read_value(shorter), "invalid length " + std::to_string(*last_needed) + too_short);
        EXPECT_EQ(read_text(shorter_text), "invalid length " + std::to_string(*last_needed) + too_short +
                                               " at line 1 column " + std::to_string(shorter_text.size()));
        // The empty array reports the index of the first field without a default, which need not
        // be 0: a defaulted field followed by a required one gives length 1.
        EXPECT_EQ(read_value(nlohmann::json::array()), "invalid length " + std::to_string(*first_needed) + too_short);
    } else {
        EXPECT_EQ(read_value(nlohmann::json::array()), "reads");
    }
}

void expect_tagged_cases(const TaggedSpec& spec, const ErasedValue& kind, std::string_view sample) {
    SCOPED_TRACE("generic cases of " + spec.name);
    auto read_value = [&](const nlohmann::json& value) { return outcome_text(read_value_outcome(kind, value)); };
    const std::string tag(spec.tag);
    auto sample_value = json::parse(sample);
    ASSERT_TRUE(sample_value.has_value()) << sample_value.error();
    ReadOutcome value = read_value_outcome(kind, *sample_value);
    ASSERT_TRUE(value.read) << value.text;
    const std::string written = value.text;
    // The tag has to come first in the written text, whatever place it had in the sample.
    EXPECT_TRUE(written.starts_with("{\"" + tag + "\":")) << written;
    ReadOutcome again = read_text_outcome(kind, written);
    ASSERT_TRUE(again.read) << again.text;
    EXPECT_EQ(again.text, written);
    ReadOutcome from_text = read_text_outcome(kind, sample);
    ASSERT_TRUE(from_text.read) << from_text.text;
    EXPECT_EQ(from_text.text, written);
    EXPECT_EQ(json::to_text(value_of(*kind.ops, value.value.get())), json::to_text(json::parse(written).value()));

    EXPECT_EQ(read_value(nlohmann::json(true)), "invalid type: boolean `true`, expected internally tagged enum " + spec.name);
    nlohmann::json untagged = *sample_value;
    untagged.erase(tag);
    EXPECT_EQ(read_value(untagged), "missing field `" + tag + "`");
    // An array carries its tag as the first element, so an empty one reports a missing tag rather
    // than a wrong length.
    EXPECT_EQ(read_value(nlohmann::json::array()), "missing field `" + tag + "`");
    nlohmann::json unknown = *sample_value;
    unknown[tag] = "zz_unknown";
    EXPECT_EQ(read_value(unknown), "unknown variant `zz_unknown`, expected " + expected_names(spec.variant_names()));
    nlohmann::json numbered = *sample_value;
    numbered[tag] = 3;
    EXPECT_EQ(read_value(numbered), "invalid type: integer `3`, expected variant identifier");
}

}  // namespace tovik::records
