#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "items/operations/visible_money.h"

// The texts of tests/items/visible_money_texts.json and the record each reads as. The
// page's copy of the reader (frontend/src/listings/visible-money.js) reads the same table
// in a node test, so the creator takes as a minimum pay exactly what the listing checks
// can compare.

namespace tovik::items {
namespace {

nlohmann::json money_texts() {
    std::ifstream file(TOVIK_SOURCE_DIR "/tests/items/visible_money_texts.json", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return nlohmann::json::parse(text);
}

TEST(VisibleMoneyTable, EveryTextReadsAsItsRecord) {
    const nlohmann::json rows = money_texts();
    for (const nlohmann::json& row : rows) {
        SCOPED_TRACE(row.at("name").get<std::string>());
        const PeriodicAmounts periodic =
            row.at("periodic") == "kept" ? PeriodicAmounts::kept : PeriodicAmounts::dropped;
        // Numbers compare by value: the table writes 45 where the reader answers 45.0.
        EXPECT_EQ(read_visible_money(row.at("text").get<std::string>(), periodic), row.at("expect"));
    }
}

}  // namespace
}  // namespace tovik::items
