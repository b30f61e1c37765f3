/*
 * Turns one input item into the texts, address and metadata a finding is stored with.
 * item_to_saved_result converts the item by itself, from its members and the settings;
 * make_save_candidate runs it and then adds what needs the item's provenance: the observed page as
 * a substitute address, and the provenance record. Nothing is stored here, and a failed conversion
 * goes back to the caller with no candidate.
 */
#include "items/live/save_candidates.h"

#include "json/value_helpers.h"
#include "json/writer.h"
#include "items/operations/setting_values.h"
#include "support/text.h"

namespace tovik::items {

namespace {

constexpr const char* k_unreadable_item =
    "Each saved item must contain readable text or named details. Review the preceding step before saving.";

// A text member that is not blank, untrimmed.
const std::string* present_text(const nlohmann::json& object, std::string_view key) {
    const std::string* text = items::text_setting(object, key);
    return text && !support::is_blank(*text) ? text : nullptr;
}

// One "key: value" line per extra detail, in ascending key order.
std::string extra_detail_lines(const nlohmann::json& item) {
    std::string content;
    for (const auto& [key, value] : item.items()) {
        if (!json::is_extra_item_field(key))
            continue;
        if (!content.empty())
            content += '\n';
        // A text is written bare and any other value as JSON, so a detail named rooms holding the
        // number 3 gives "rooms: 3", and one holding the text 3 gives the same line.
        content += key + ": " + (value.is_string() ? value.get<std::string>() : json::to_text(value));
    }
    return content;
}

nlohmann::json copy_or_null(const nlohmann::json& item, std::string_view key) {
    const nlohmann::json* value = items::setting_value(item, key);
    return value ? *value : nlohmann::json(nullptr);
}

}  // namespace

Result<SavedResultDraft> item_to_saved_result(const nlohmann::json& item, const nlohmann::json& settings) {
    const std::string* fallback = present_text(settings, "title");
    SavedResultDraft draft;
    if (item.is_string()) {
        const std::string& text = item.get_ref<const std::string&>();
        if (support::is_blank(text))
            return fail(k_unreadable_item);
        draft.title = fallback ? *fallback : "Extracted text";
        draft.content = text;
        return draft;
    }
    if (!item.is_object())
        return fail(k_unreadable_item);
    if (item.empty())
        return fail("An item has no recorded details. Review the preceding step before saving.");
    const std::string* title = present_text(item, "title");
    draft.title = title ? *title : (fallback ? *fallback : "Saved finding");
    const std::string* content = present_text(item, "content");
    draft.content = content ? *content : extra_detail_lines(item);
    if (const std::string* url = present_text(item, "url"))
        draft.source_url = *url;
    // Keys the item lacks are kept as null here, so match is an object even when the item holds no
    // match details; merged_metadata drops such empty entries when the result is stored.
    draft.metadata = {
        {"item", item},
        {"match",
         {{"matchBasis", copy_or_null(item, "matchBasis")},
          {"matchScore", copy_or_null(item, "matchScore")},
          {"matchedCriteria", copy_or_null(item, "matchedCriteria")},
          {"missingCriteria", copy_or_null(item, "missingCriteria")}}},
        {"visibleDetails", copy_or_null(item, "visibleDetails")},
    };
    return draft;
}

Result<SaveCandidate> make_save_candidate(const nlohmann::json& item, size_t position,
                                          const std::vector<ItemProvenance>& provenance,
                                          const nlohmann::json& settings) {
    // The provenance list may be shorter than the items: with 2 entries, the item at position 2
    // gets its bare provenance.
    const ItemProvenance recorded = position < provenance.size() ? provenance[position] : bare_provenance(item);
    std::optional<std::string> observed = observed_page_of_item(item, recorded);
    SavedResultDraft draft = TRY(item_to_saved_result(item, settings));
    if (!draft.source_url && observed) {
        // A copy, not a move: the observed page is also returned as source_page_url, which is
        // filled even when the item has an address of its own.
        draft.source_url = observed;
        draft.metadata["sourceUrlKind"] = "observed_page";
    }
    // The JSON form is made of texts and booleans only, so writing it cannot fail.
    draft.metadata["itemProvenance"] = item_provenance_to_json(recorded);
    return SaveCandidate{std::move(draft.title), std::move(draft.content), std::move(draft.source_url),
                         std::move(draft.metadata), std::move(observed)};
}

}  // namespace tovik::items
