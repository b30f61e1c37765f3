/*
 * Loads two stored versions of a draft and shows which words of the message body differ. Each
 * version is read into a JSON view, the views must name the same draft, and their bodies are split
 * into words and compared. The result is two lists: the left one holds "equal" and "removed"
 * words, the right one "equal" and "added". Other fields, such as the subject, are returned in the
 * views but not compared.
 */
#include "grounding/draft_version_comparison.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"
#include "store/sqlite/query.h"
#include "support/text.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;

// The positions follow the column order of the SELECT in `version_view`, so the two must change
// together. A column that cannot be read as its expected type fails the whole view.
Result<json> read_version_view(const store::Row& row) {
    return json{
        {"id", TRY(row.text(0))},
        {"draftId", TRY(row.text(1))},
        {"versionNumber", TRY(row.integer(2))},
        {"origin", TRY(row.text(3))},
        {"messageBody", TRY(row.text(4))},
        {"subject", tovik::json::text_or_null(TRY(row.optional_text(5)))},
        {"validationStatus", TRY(row.text(6))},
        {"validation", tovik::json::decoded_or(TRY(row.optional_text(7)), json::object())},
        {"sourceRefs", tovik::json::decoded_or(TRY(row.optional_text(8)), json::array())},
        {"userModified", TRY(row.integer(9)) != 0},
        {"revisionInstruction", tovik::json::text_or_null(TRY(row.optional_text(10)))},
        {"createdAt", TRY(row.integer(11))},
    };
}

Result<json> version_view(store::Database& connection, std::string_view version_id) {
    auto view = store::query_row(connection,
                                 "SELECT id,draft_id,version_number,origin,message_body,subject,validation_status,"
                                 "validation_json,source_refs_json,user_modified,revision_instruction,created_at FROM "
                                 "message_draft_versions WHERE id=?1",
                                 read_version_view, version_id);
    // A failed query and an absent row give the same message, so callers see one kind of failure
    // for an id that cannot be loaded.
    if (!view || !*view)
        return fail("Draft version not found");
    return std::move(**view);
}

json entries_value(const std::vector<DiffEntry>& entries) {
    json list = json::array();
    for (const DiffEntry& entry : entries)
        list.push_back({{"kind", entry.kind}, {"text", entry.text}});
    return list;
}

}  // namespace

// Finds a longest common subsequence and reports the words outside it. For "a b c" against "a c
// d", "a" is taken as the shared beginning; then "b" is removed, "c" is equal and "d" is added.
Result<TokenDiff> diff_tokens(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    TokenDiff diff;
    // Tokens both bodies begin with are always "equal": the walk takes equal tokens before
    // it looks at any count, so leaving them out of the table changes no entry.
    std::size_t prefix = 0;
    while (prefix < left.size() && prefix < right.size() && left[prefix] == right[prefix]) {
        diff.left.push_back({"equal", left[prefix]});
        diff.right.push_back({"equal", right[prefix]});
        ++prefix;
    }
    const std::size_t n = left.size() - prefix;
    const std::size_t m = right.size() - prefix;
    // The limit applies to what remains after the shared beginning, so long bodies that differ
    // only near their end can still be compared. It also bounds the table below, which needs n * m
    // bits.
    if (n > k_max_compared_tokens || m > k_max_compared_tokens)
        return fail("These versions are too long to compare word by word.");
    const auto l = [&](std::size_t i) -> const std::string& { return left[prefix + i]; };
    const auto r = [&](std::size_t j) -> const std::string& { return right[prefix + j]; };

    // Counts of the longest common subsequence of the suffixes, two rows at a time from the
    // bottom; the walk needs only whether, at each pair, going right keeps at least as long
    // a subsequence as going down, which is kept as one bit per pair.
    std::vector<std::uint32_t> below(m + 1, 0), row(m + 1, 0);
    std::vector<bool> add_first(n * m, false);
    for (std::size_t i = n; i-- > 0;) {
        row[m] = 0;
        for (std::size_t j = m; j-- > 0;) {
            if (l(i) == r(j)) {
                // The bit of an equal pair stays false and is never read, because the walk tests
                // for equality first.
                row[j] = below[j + 1] + 1;
            } else {
                // `below` holds the counts of row i + 1. The value to the right belongs to the
                // current row, which is why j runs downwards.
                row[j] = std::max(row[j + 1], below[j]);
                // A tie counts as going right, and this decides which word is matched. For "a b"
                // against "b a" both ways keep one word; the walk adds "b" first, so "a" is equal
                // and the left "b" is removed.
                add_first[i * m + j] = row[j + 1] >= below[j];
            }
        }
        std::swap(row, below);
    }

    // The checks for a used-up side must come before the table lookup: with j == m, the index i *
    // m + j would point at the next row or past the end. Each step consumes at least one word, so
    // the loop ends.
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && l(i) == r(j)) {
            diff.left.push_back({"equal", l(i++)});
            diff.right.push_back({"equal", r(j++)});
        } else if (i == n) {
            diff.right.push_back({"added", r(j++)});
        } else if (j == m) {
            diff.left.push_back({"removed", l(i++)});
        } else if (add_first[i * m + j]) {
            diff.right.push_back({"added", r(j++)});
        } else {
            diff.left.push_back({"removed", l(i++)});
        }
    }
    return diff;
}

Result<json> compare_ai_draft_versions(store::Database& connection, std::string_view left_version_id,
                                       std::string_view right_version_id) {
    json left = TRY(version_view(connection, left_version_id));
    json right = TRY(version_view(connection, right_version_id));
    // Giving the same id twice passes this check and yields only "equal" entries.
    if (left["draftId"] != right["draftId"])
        return fail("Versions must belong to the same draft");
    const TokenDiff diff = TRY(diff_tokens(support::split_words(left["messageBody"].get<std::string>()),
                                           support::split_words(right["messageBody"].get<std::string>())));
    // Copies both views, so it has to come before they are moved into the result.
    json structured = {{"left", left}, {"right", right}};
    return json{{"left", std::move(left)},
                {"right", std::move(right)},
                {"renderedDiff", {{"left", entries_value(diff.left)}, {"right", entries_value(diff.right)}}},
                {"structured", std::move(structured)}};
}

}  // namespace tovik::grounding
