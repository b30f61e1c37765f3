/*
 * Cleans collected titles and applies that cleaning to rows already stored. A title is decoded to
 * UTF-32 so that lengths and positions count code points, has its white space collapsed, then
 * loses badges from the front and link hints from the end, one per pass. Both strippers refuse a
 * removal that would leave only blanks. The backfill runs the same cleaning over rows without a
 * raw title and keeps the old text beside the result.
 */
#include "items/listings/listing_title.h"

#include <array>
#include <cstddef>
#include <vector>

#include "store/sqlite/statement.h"
#include "support/text.h"

namespace tovik::items {
namespace {

enum class MayTouchCapital { yes, no };

struct Badge {
    std::u32string_view text;
    MayTouchCapital touches_capital;
};

// The first entry that applies wins each pass. `MayTouchCapital::yes` accepts a badge glued to the
// title, so "SPONSOREDVintage lamp" gives "Vintage lamp". The short words that also begin ordinary
// words are `no`: with `yes`, "ADIDAS shoes" would become "IDAS shoes".
constexpr std::array<Badge, 12> k_badges{{
    {U"NEW LISTING:", MayTouchCapital::yes},
    {U"NEW LISTING", MayTouchCapital::yes},
    {U"SPONSORED:", MayTouchCapital::yes},
    {U"SPONSORED", MayTouchCapital::yes},
    {U"BEST MATCH", MayTouchCapital::yes},
    {U"TOP RATED PLUS", MayTouchCapital::yes},
    {U"SAVE UP TO", MayTouchCapital::no},
    {U"PROMOTED", MayTouchCapital::no},
    {U"FEATURED", MayTouchCapital::no},
    {U"SALE", MayTouchCapital::no},
    {U"HOT", MayTouchCapital::no},
    {U"AD", MayTouchCapital::no},
}};

constexpr std::array<std::u32string_view, 7> k_link_hints{{
    U"Opens in a new window or tab",
    U"opens in a new window or tab",
    U"Opens in a new tab",
    U"Opens in new window",
    U"(opens in a new window)",
    U"(opens in a new tab)",
    U"Link opens in a new window",
}};

// Bounds each of the two loops separately: a title with five "HOT " in front of "deal" loses four
// and comes out as "HOT deal".
constexpr int k_most_removals = 4;
constexpr char32_t k_no_break_space = U'\u00A0';
constexpr char32_t k_en_dash = U'\u2013';

bool is_separator(char32_t c) {
    return c == U' ' || c == U'-' || c == U':' || c == U'|' || c == k_no_break_space || c == k_en_dash;
}

bool is_trailing_hint_leftover(char32_t c) {
    return c == U' ' || c == U'-' || c == k_no_break_space || c == U',' || c == U'.';
}

char32_t ascii_upper(char32_t c) { return (c >= U'a' && c <= U'z') ? c - (U'a' - U'A') : c; }

// Case is ignored for ASCII letters only, as the badges and hints are ASCII.
bool equal_ignoring_ascii_case(std::u32string_view a, std::u32string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    return true;
}

std::u32string normalize_white_space(std::u32string_view text) {
    std::u32string joined;
    bool pending_space = false;
    for (char32_t c : text) {
        if (support::is_white_space(c)) {
            // A space is only noted here and written before the next visible character, so leading
            // and trailing white space vanish and inner runs become one space: "  Oak   desk "
            // gives "Oak desk".
            pending_space = !joined.empty();
            continue;
        }
        if (pending_space)
            joined.push_back(U' ');
        pending_space = false;
        joined.push_back(c);
    }
    return joined;
}

bool badge_applies(std::u32string_view title, const Badge& badge) {
    // The title must be longer than the badge, which also keeps the read of the character after it
    // in range.
    if (title.size() <= badge.text.size() || !equal_ignoring_ascii_case(title.substr(0, badge.text.size()), badge.text))
        return false;
    const char32_t next = title[badge.text.size()];
    return is_separator(next) || (badge.touches_capital == MayTouchCapital::yes && support::is_uppercase(next));
}

// One badge off the front, or false when none applies with something left after it.
bool strip_one_badge(std::u32string& title) {
    for (const Badge& badge : k_badges) {
        if (!badge_applies(title, badge))
            continue;
        std::size_t start = badge.text.size();
        while (start < title.size() && is_separator(title[start]))
            ++start;
        std::u32string_view rest = std::u32string_view(title).substr(start);
        // A title such as "SALE -" has nothing behind its badge, so it stays whole and the next
        // badge is tried.
        if (support::is_blank(rest))
            continue;
        // `rest` views the title's own buffer, so a separate string is built before the title is
        // replaced.
        title = std::u32string(rest);
        return true;
    }
    return false;
}

bool strip_one_link_hint(std::u32string& title) {
    for (std::u32string_view hint : k_link_hints) {
        // Unlike a badge, a hint needs no separator beside it: "LampOpens in a new tab" still
        // becomes "Lamp".
        if (title.size() <= hint.size() ||
            !equal_ignoring_ascii_case(std::u32string_view(title).substr(title.size() - hint.size()), hint))
            continue;
        std::size_t end = title.size() - hint.size();
        // Drops what joined the hint to the title, so "Lamp - Opens in a new tab" ends as "Lamp"
        // and not "Lamp -".
        while (end > 0 && is_trailing_hint_leftover(title[end - 1]))
            --end;
        std::u32string_view rest = std::u32string_view(title).substr(0, end);
        if (support::is_blank(rest))
            continue;
        title = std::u32string(rest);
        return true;
    }
    return false;
}

}  // namespace

std::string clean_listing_title(std::string_view title) {
    const std::u32string normalized = normalize_white_space(support::decode_utf8(title));
    std::u32string cleaned = normalized;
    for (int removed = 0; removed < k_most_removals && strip_one_badge(cleaned); ++removed) {
    }
    for (int removed = 0; removed < k_most_removals && strip_one_link_hint(cleaned); ++removed) {
    }
    cleaned = normalize_white_space(cleaned);
    return support::encode_utf8(cleaned.empty() ? normalized : cleaned);
}

Result<> backfill_raw_titles(store::Database& connection) {
    struct Pending {
        std::string id;
        std::string title;
    };
    // A handled row has its `raw_title` set and no longer matches, so a repeated run takes up only
    // the rows still left.
    auto select = TRY(connection.prepare("SELECT id, title FROM worker_results WHERE raw_title IS NULL"));
    // The rows are collected in full before the first update, so no write happens while the select
    // is still walking the same table.
    const std::vector<Pending> pending = TRY(store::list_rows(select, [](const store::Row& row) -> Result<Pending> {
        return Pending{TRY(row.text(0)), TRY(row.text(1))};
    }));
    auto update = TRY(connection.prepare("UPDATE worker_results SET raw_title = ?2, title = ?3 WHERE id = ?1"));
    // Most titles come out of the cleaning as they went in. Their row gets its raw title
    // alone, so that what is kept of its title elsewhere (the text index, whose trigger a
    // store of an older version may still run on every write of a title) is left alone.
    auto keep_title = TRY(connection.prepare("UPDATE worker_results SET raw_title = ?2 WHERE id = ?1"));
    for (const Pending& row : pending) {
        std::string cleaned = clean_listing_title(row.title);
        // The comparison is exact, so a title that differs only in its spacing counts as changed
        // and is rewritten.
        if (cleaned == row.title) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // each use starts with a reset.
            keep_title.reset();
            TRY(keep_title.bind_all(row.id, row.title));
            TRY(keep_title.run());
            continue;
        }
        update.reset();
        TRY(update.bind_all(row.id, row.title, cleaned));
        TRY(update.run());
    }
    return {};
}

}  // namespace tovik::items
