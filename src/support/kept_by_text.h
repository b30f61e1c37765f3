#pragma once
// A few values kept for the texts they were made from, for work that is a function of a
// text alone and costs far more than comparing the text: the value made for a text is
// found again by the whole text, compared byte for byte, so it never outlives a change of
// its text. The value used longest ago gives way when the table is full.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::support {

template <class Value>
class KeptByText {
public:
    explicit KeptByText(std::size_t most_kept) : m_most_kept(most_kept) {}

    // The value kept for exactly `text`, or null. Any thread.
    std::shared_ptr<const Value> find(std::string_view text) {
        std::lock_guard lock(m_mutex);
        for (Entry& entry : m_entries)
            if (entry.text == text) {
                entry.last_used = ++m_uses;
                return entry.value;
            }
        return nullptr;
    }

    // Keeps `value` for `text`, in place of the value used longest ago when the table is
    // full. Any thread.
    void keep(std::string_view text, std::shared_ptr<const Value> value) {
        std::lock_guard lock(m_mutex);
        Entry* slot = nullptr;
        for (Entry& entry : m_entries)
            if (entry.text == text)
                slot = &entry;
        if (!slot && m_entries.size() < m_most_kept)
            slot = &m_entries.emplace_back();
        if (!slot) {
            slot = &m_entries.front();
            for (Entry& entry : m_entries)
                if (entry.last_used < slot->last_used)
                    slot = &entry;
        }
        slot->text.assign(text);
        slot->value = std::move(value);
        slot->last_used = ++m_uses;
    }

private:
    struct Entry {
        std::string text;
        std::shared_ptr<const Value> value;
        std::uint64_t last_used = 0;
    };

    std::mutex m_mutex;
    std::size_t m_most_kept;
    std::vector<Entry> m_entries;
    std::uint64_t m_uses = 0;
};

}  // namespace tovik::support
