#pragma once
// Generic reading and writing cases of declared records, derived from their
// declarations: a test names a record type and one sample object that reads, and these
// helpers check what every record must do (missing required keys, a value that is not a
// record, the array form too short and too long, unknown keys refused or skipped,
// duplicate keys, both writers agreeing). The record's own examples stay explicit rows
// in the record's test file.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "records/json_forms.h"

namespace tovik::records {

// The parts written one after another: samples built from shared fragments.
inline std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts)
        text.append(part);
    return text;
}

// The keys of the outermost object of `text`, in the order they are written.
inline std::vector<std::string> written_keys(std::string_view text) {
    std::vector<std::string> keys;
    json::TextReader reader(text);
    auto peeked = reader.parse_whitespace();
    if (!peeked || *peeked != '{')
        return keys;
    reader.eat_char();
    bool first = true;
    while (true) {
        auto more = reader.has_next_key(first);
        if (!more || !*more)
            break;
        auto key = reader.read_key_string();
        if (!key || !reader.parse_object_colon() || !reader.ignore_value())
            break;
        keys.push_back(*key);
    }
    return keys;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`", composed here so the helpers check the
// engine's wording rather than reuse it.
inline std::string expected_names(const std::vector<std::string_view>& names) {
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1)
        return quoted(names[0]);
    if (names.size() == 2)
        return quoted(names[0]) + " or " + quoted(names[1]);
    std::string text = "one of ";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i > 0 ? ", " : "") + quoted(names[i]);
    return text;
}

// The failure text of a read, or "reads" when it succeeded.
template <class T>
std::string outcome(const Result<T>& result) {
    return result ? std::string("reads") : result.error();
}

// Both writers give the same members with the same values; the text writer keeps the
// declaration order of the keys it writes.
template <DeclaredRecord R>
void expect_writers_agree(const R& record) {
    const RecordSpec& spec = record_spec(std::type_identity<R>{});
    SCOPED_TRACE("writers of " + spec.name);
    std::string text = write_text(record);
    nlohmann::json value = to_value(record);
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(json::to_text(*parsed), json::to_text(value));
    std::vector<std::string> in_order;
    for (std::string_view key : spec.keys)
        if (value.contains(key))
            in_order.emplace_back(key);
    EXPECT_EQ(written_keys(text), in_order);
}

// A view that writes every key of its declaration, in declaration order, whatever it holds.
template <DeclaredRecord R>
void expect_every_key_written(const R& record) {
    const RecordSpec& spec = record_spec(std::type_identity<R>{});
    SCOPED_TRACE("keys of " + spec.name);
    expect_writers_agree(record);
    std::vector<std::string> all(spec.keys.begin(), spec.keys.end());
    EXPECT_EQ(written_keys(write_text(record)), all);
}

// The generic reading cases of record R, around `sample`: the text of an object that
// reads (every required and optional key present; a field left out by the writers when
// empty must be present in the sample so that the array form can be built).
template <DeclaredRecord R>
void expect_generic_cases(std::string_view sample) {
    const RecordSpec& spec = record_spec(std::type_identity<R>{});
    SCOPED_TRACE("generic cases of " + spec.name);
    auto sample_value = json::parse(sample);
    ASSERT_TRUE(sample_value.has_value()) << sample_value.error();
    ASSERT_TRUE(sample_value->is_object());

    // The sample reads alike from text and from a value, and survives a round trip.
    auto record = read_from_value<R>(*sample_value);
    ASSERT_TRUE(record.has_value()) << record.error();
    const std::string written = write_text(*record);
    auto from_text = read_from_text<R>(sample);
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(write_text(*from_text), written);
    auto again = read_from_text<R>(written);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(write_text(*again), written);
    expect_writers_agree(*record);

    // Neither an object nor an array.
    const std::string not_a_record = "invalid type: boolean `true`, expected " + spec.expecting;
    EXPECT_EQ(outcome(read_from_value<R>(nlohmann::json(true))), not_a_record);
    EXPECT_EQ(outcome(read_from_text<R>("true")), not_a_record + " at line 1 column 4");

    // Each required key left out; with every key left out, the first is named.
    std::optional<std::string_view> first_required;
    for (const FieldSpec& field : spec.fields) {
        if (field.presence != Presence::required)
            continue;
        if (!first_required)
            first_required = field.key;
        SCOPED_TRACE(std::string("without ") + std::string(field.key));
        nlohmann::json without = *sample_value;
        without.erase(std::string(field.key));
        const std::string missing = "missing field `" + std::string(field.key) + "`";
        EXPECT_EQ(outcome(read_from_value<R>(without)), missing);
        std::string text = json::to_text(without);
        EXPECT_EQ(outcome(read_from_text<R>(text)),
                  missing + " at line 1 column " + std::to_string(text.size()));
    }
    if (first_required)
        EXPECT_EQ(outcome(read_from_value<R>(nlohmann::json::object())),
                  "missing field `" + std::string(*first_required) + "`");
    else
        EXPECT_EQ(outcome(read_from_value<R>(nlohmann::json::object())), "reads");

    // The first key given twice in stored text.
    const nlohmann::json full = to_value(*record);
    if (!spec.fields.empty()) {
        std::string key(spec.fields.front().key);
        nlohmann::json rest = *sample_value;
        nlohmann::json first_value = full.contains(key) ? full[key] : rest.value(key, nlohmann::json());
        rest.erase(key);
        std::string prefix = "{\"" + key + "\":" + json::to_text(first_value) + ",\"" + key + "\"";
        std::string inner = json::to_text(rest).substr(1);  // "...}" or "}"
        std::string text = prefix + ":" + json::to_text(first_value) + (inner == "}" ? "" : ",") + inner;
        EXPECT_EQ(outcome(read_from_text<R>(text)),
                  "duplicate field `" + key + "` at line 1 column " + std::to_string(prefix.size()));
    }

    // An unknown key: refused with every key listed, or skipped.
    nlohmann::json with_unknown = *sample_value;
    with_unknown["zzUnknownKey"] = nlohmann::json::parse(R"([1,{"a":null}])");
    if (spec.unknown_keys == UnknownKeys::refuse) {
        EXPECT_EQ(outcome(read_from_value<R>(with_unknown)),
                  "unknown field `zzUnknownKey`, expected " + expected_names(spec.keys));
    } else {
        auto skipped = read_from_value<R>(with_unknown);
        ASSERT_TRUE(skipped.has_value()) << skipped.error();
        EXPECT_EQ(write_text(*skipped), written);
    }

    // The array form: the values in declaration order read as the same record.
    nlohmann::json array = nlohmann::json::array();
    for (const FieldSpec& field : spec.fields) {
        std::string key(field.key);
        if (full.contains(key))
            array.push_back(full[key]);
        else if (sample_value->contains(key))
            array.push_back((*sample_value)[key]);
        else
            FAIL() << "the sample needs the key `" << key << "` to build the array form";
    }
    auto from_array = read_from_value<R>(array);
    ASSERT_TRUE(from_array.has_value()) << from_array.error();
    EXPECT_EQ(write_text(*from_array), written);
    std::string array_text = json::to_text(array);
    auto from_array_text = read_from_text<R>(array_text);
    ASSERT_TRUE(from_array_text.has_value()) << from_array_text.error();
    EXPECT_EQ(write_text(*from_array_text), written);

    // One element too many.
    nlohmann::json longer = array;
    longer.push_back(0);
    EXPECT_EQ(outcome(read_from_value<R>(longer)),
              "invalid length " + std::to_string(longer.size()) + ", expected fewer elements in array");
    std::string longer_text = array_text.substr(0, array_text.size() - 1) + ",0]";
    EXPECT_EQ(outcome(read_from_text<R>(longer_text)),
              "trailing characters at line 1 column " + std::to_string(array_text.size() + 1));

    // Too short: cut before the last field that has no default, and the empty array.
    std::optional<size_t> first_needed;
    std::optional<size_t> last_needed;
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
        EXPECT_EQ(outcome(read_from_value<R>(shorter)),
                  "invalid length " + std::to_string(*last_needed) + too_short);
        EXPECT_EQ(outcome(read_from_text<R>(shorter_text)),
                  "invalid length " + std::to_string(*last_needed) + too_short + " at line 1 column " +
                      std::to_string(shorter_text.size()));
        EXPECT_EQ(outcome(read_from_value<R>(nlohmann::json::array())),
                  "invalid length " + std::to_string(*first_needed) + too_short);
    } else {
        EXPECT_EQ(outcome(read_from_value<R>(nlohmann::json::array())), "reads");
    }
}

// The generic reading cases of a tagged enumeration V around `sample`, the text of an
// object that reads as one of its variants.
template <class V>
    requires DeclaredTagged<V>
void expect_tagged_generic_cases(std::string_view sample) {
    const TaggedSpec& spec = tagged_spec(std::type_identity<V>{});
    SCOPED_TRACE("generic cases of " + spec.name);
    const std::string tag(spec.tag);
    auto sample_value = json::parse(sample);
    ASSERT_TRUE(sample_value.has_value()) << sample_value.error();
    auto value = read_from_value<V>(*sample_value);
    ASSERT_TRUE(value.has_value()) << value.error();
    const std::string written = write_text(*value);
    EXPECT_TRUE(written.starts_with("{\"" + tag + "\":")) << written;
    auto again = read_from_text<V>(written);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(write_text(*again), written);
    auto from_text = read_from_text<V>(sample);
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(write_text(*from_text), written);
    EXPECT_EQ(json::to_text(to_value(*value)), json::to_text(json::parse(written).value()));

    EXPECT_EQ(outcome(read_from_value<V>(nlohmann::json(true))),
              "invalid type: boolean `true`, expected internally tagged enum " + spec.name);
    nlohmann::json untagged = *sample_value;
    untagged.erase(tag);
    EXPECT_EQ(outcome(read_from_value<V>(untagged)), "missing field `" + tag + "`");
    EXPECT_EQ(outcome(read_from_value<V>(nlohmann::json::array())), "missing field `" + tag + "`");
    nlohmann::json unknown = *sample_value;
    unknown[tag] = "zz_unknown";
    EXPECT_EQ(outcome(read_from_value<V>(unknown)),
              "unknown variant `zz_unknown`, expected " + expected_names(spec.variant_names()));
    nlohmann::json numbered = *sample_value;
    numbered[tag] = 3;
    EXPECT_EQ(outcome(read_from_value<V>(numbered)),
              "invalid type: integer `3`, expected variant identifier");
}

}  // namespace tovik::records
