/*
 * Rewrites the text of a schema batch so that its CREATE TABLE statements already hold the columns
 * listed as additions. with_added_columns finds each statement by its fixed opening words,
 * read_column_list scans the column list for the names present and the place to insert, and the
 * missing definitions are spliced in there. Everything else is copied byte for byte.
 */
#include "upgrade/added_columns.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace tovik::upgrade {
namespace {

// Matched exactly, case included; the trailing space puts the table name directly after the match.
constexpr std::string_view k_create_table = "CREATE TABLE IF NOT EXISTS ";

// `word` must be in upper case, since only `text` is folded. The character after the word decides
// too: "CHECK(" matches, "checked" does not.
bool starts_with_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return text.size() == word.size() || !std::isalnum(static_cast<unsigned char>(text[word.size()]));
}

// Whether the element of a column list that starts at `text` is a table constraint.
bool is_table_constraint(std::string_view text) {
    for (std::string_view word : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
        if (starts_with_word(text, word))
            return true;
    return false;
}

size_t skip_space(std::string_view text, size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

std::string_view leading_name(std::string_view text) {
    size_t end = 0;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    return text.substr(0, end);
}

struct ColumnList {
    // Views into the scanned text, valid only as long as that text.
    std::vector<std::string_view> names;  // of the column definitions, in order
    size_t insert_at = 0;
    bool before_constraint = false;  // else after the last column definition
};

// The columns of the list whose "(" stands at `open`, and where added columns go: at the
// first table constraint, or after the last element. None when the list does not close.
std::optional<ColumnList> read_column_list(std::string_view text, size_t open) {
    ColumnList list;
    int depth = 0;
    char quote = 0;
    size_t element = open + 1;
    // Starts on the "(" itself, which raises depth to 1. In "(a INTEGER CHECK (a > 0), b TEXT)"
    // the inner ")" only lowers depth from 2 to 1, the comma at depth 1 ends the first element and
    // the last ")" ends the second. Quoted text is passed over, so its commas and parentheses do
    // not count.
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' || (c == ',' && depth == 1)) {
            if (c == ')' && --depth > 0)
                continue;
            const size_t start = skip_space(text, element);
            // SQLite wants table constraints after all column definitions, so every column name
            // has been read when the first constraint is met.
            if (is_table_constraint(text.substr(start))) {
                list.insert_at = start;
                list.before_constraint = true;
                return list;
            }
            list.names.push_back(leading_name(text.substr(start)));
            if (c == ')') {
                // Steps back over white space, so the added text follows the last definition
                // directly and the line break before ")" stays.
                size_t end = i;
                while (end > open + 1 && std::isspace(static_cast<unsigned char>(text[end - 1])))
                    --end;
                list.insert_at = end;
                return list;
            }
            element = i + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string with_added_columns(std::string_view batch, std::span<const ColumnAddition> additions) {
    std::string out;
    size_t copied = 0;
    for (size_t found = batch.find(k_create_table); found != std::string_view::npos;
         found = batch.find(k_create_table, found + 1)) {
        const size_t name_start = found + k_create_table.size();
        size_t name_end = name_start;
        while (name_end < batch.size() &&
               (std::isalnum(static_cast<unsigned char>(batch[name_end])) || batch[name_end] == '_'))
            ++name_end;
        const std::string_view table = batch.substr(name_start, name_end - name_start);
        const size_t open = skip_space(batch, name_end);
        if (open >= batch.size() || batch[open] != '(')
            continue;
        const std::optional<ColumnList> list = read_column_list(batch, open);
        if (!list)
            continue;
        std::string added;
        for (const ColumnAddition& addition : additions) {
            if (addition.table != table || std::ranges::find(list->names, addition.column) != list->names.end())
                continue;
            const std::string definition = std::string(addition.column) + " " + std::string(addition.definition);
            // The comma goes on the side where a neighbour stands: after the definition when a
            // constraint follows, before it when a column precedes. Either way several additions
            // keep their order.
            added += list->before_constraint ? definition + ",\n    " : ",\n    " + definition;
        }
        if (added.empty())
            continue;
        // `copied` and `insert_at` are offsets into `batch`, not `out`, so earlier insertions do
        // not shift them. Skipped statements are carried over by the next copy or by the last
        // append.
        out.append(batch, copied, list->insert_at - copied);
        out += added;
        copied = list->insert_at;
    }
    out.append(batch, copied);
    return out;
}

}  // namespace tovik::upgrade
