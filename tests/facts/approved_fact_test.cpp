// The JSON forms of approved facts: the written key order, the round trip through text and
// through values, and the refusals of the reader.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "facts/approved_fact.h"
#include "facts/fact_text_analysis.h"

namespace tovik::facts {
namespace {

records::ApprovedFact sample_fact() {
    // One sentence gives one fact, at segment 0, hence the id "src1#f0". The last argument is the
    // version that the JSON shows as 3.
    auto facts = normalize_fact_segments("src1", "We offer free delivery on orders over $50.",
                                         records::FactConfirmation::user_confirmed, 3);
    EXPECT_EQ(facts.size(), 1u);
    // at() throws if the list is empty, where an index would read past its end after the non-fatal
    // check above.
    return facts.at(0);
}

std::string written(const records::ApprovedFact& fact) {
    std::string out;
    write_approved_fact_json(out, fact);
    return out;
}

TEST(ApprovedFactJson, WritesTheFifteenKeysInOrderAndReadsBack) {
    // The exact text pins key order as well as values. "orders" is written as its stem "order",
    // "on" is dropped, "over" moves to the conditions, and "$50" appears twice: as an object word
    // and as the quantity 50 with unit dollar.
    const std::string text = written(sample_fact());
    EXPECT_EQ(text,
              R"({"id":"src1#f0","snapshotId":"src1","evidence":"We offer free delivery on orders over $50.",)"
              R"("subject":"we","subjectTokens":["we"],"relation":"offer","objectText":"free delivery order $50",)"
              R"("object":["free","delivery","order","$50"],"polarity":"affirmative","conditions":["over"],)"
              R"("qualifiers":[],"quantities":[{"value":"50","unit":"dollar"}],"scope":"first_party",)"
              R"("confirmation":"user_confirmed","version":3})");
    auto from_text = read_approved_fact_json(text);
    ASSERT_TRUE(from_text) << from_text.error();
    // Writing the fact again and comparing texts covers all fifteen fields at once; a field lost
    // by either reader would show as a difference.
    EXPECT_EQ(written(*from_text), text);
    auto from_value = read_approved_fact_value(approved_fact_to_json_value(*from_text));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(written(*from_value), text);

    // An empty unit is a valid value: it is written as "" and not left out, and the reader takes
    // it back.
    std::string quantity;
    write_quantity_json(quantity, {"2", ""});
    EXPECT_EQ(quantity, R"({"value":"2","unit":""})");
    EXPECT_TRUE(read_quantity_json(quantity));
}

TEST(ApprovedFactJson, RefusesWhatTheRecordDoesNotHold) {
    const nlohmann::json fact = approved_fact_to_json_value(sample_fact());
    // Works on a copy, so the cases stay independent. Assigning replaces an existing key or adds a
    // new one, as "note" does.
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json changed = fact;
        changed[key] = std::move(value);
        return changed;
    };
    // `with` can set a key but not remove one, so this case needs its own copy.
    nlohmann::json without_version = fact;
    without_version.erase("version");
    // Unknown keys are ignored, while a missing key is refused, also inside a quantity. An enum
    // value is matched with its exact case and may come as a string or as an object with that one
    // key and null.
    struct Case {
        const char* name;
        nlohmann::json value;
        const char* error;  // empty: reads
    } cases[] = {
        {"extra key", with("note", "x"), ""},
        {"no version", without_version, "missing field `version`"},
        {"capital polarity", with("polarity", "Negative"),
         "unknown variant `Negative`, expected `affirmative` or `negative`"},
        {"polarity as a one-key object", with("polarity", nlohmann::json{{"negative", nullptr}}), ""},
        {"quantity without unit", with("quantities", nlohmann::json::parse(R"([{"value":"5"}])")),
         "missing field `unit`"},
        {"quantity with an empty unit", with("quantities", nlohmann::json::parse(R"([{"value":"5","unit":""}])")), ""},
        {"negative version", with("version", -1), "invalid value: integer `-1`, expected u32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_approved_fact_value(c.value);
        if (*c.error == '\0')
            EXPECT_TRUE(read) << read.error();
        else
            EXPECT_EQ(read.error(), c.error);
    }
    // A fact may also be an array with its values in the order of the written keys: "f" is the id,
    // "s" the snapshot, "e" the evidence, and the last 1 the version.
    nlohmann::json positions = nlohmann::json::array(
        {"f", "s", "e", "", nlohmann::json::array(), "offer", "", nlohmann::json::array(), "negative",
         nlohmann::json::array(), nlohmann::json::array(), nlohmann::json::array(), "unspecified", "from_source", 1});
    EXPECT_TRUE(read_approved_fact_value(positions));
    // Without the version 14 values remain. The array form reports its length, where the object
    // form names the missing field.
    positions.erase(positions.size() - 1);
    EXPECT_EQ(read_approved_fact_value(positions).error(),
              "invalid length 14, expected struct ApprovedFact with 15 elements");
    // The enum readers also work alone. "confirmed" is refused because the full name, such as
    // "user_confirmed", is required.
    EXPECT_EQ(read_fact_scope_value("third_party").value(), records::FactScope::third_party);
    EXPECT_FALSE(read_fact_confirmation_value("confirmed"));
}

}  // namespace
}  // namespace tovik::facts
