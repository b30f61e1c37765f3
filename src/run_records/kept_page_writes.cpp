/*
 * Holds page writes in one deque per pane, in a map guarded by a single mutex, and hands them out
 * oldest first. A writer takes up panes with begin_writing_kept_page_writes, then calls
 * next_kept_page_write for a pane until it answers none, or breaks off with
 * stop_writing_kept_page_writes. The mutex covers only the bookkeeping; the writes themselves run
 * without it.
 */
#include "run_records/kept_page_writes.h"

#include <map>
#include <mutex>

namespace tovik::run_records {

namespace {

std::mutex g_mutex;
struct PaneWrites {
    std::deque<KeptPageWrite> kept;
    bool writing = false;  // begin_writing_kept_page_writes took it up
};
std::map<std::string, PaneWrites, std::less<>> g_kept;  // guarded by g_mutex

PaneWrites& pane_writes(std::string_view pane) {
    auto found = g_kept.find(pane);
    if (found == g_kept.end())
        found = g_kept.emplace(std::string(pane), PaneWrites{}).first;
    return found->second;
}

}  // namespace

std::string page_report_tag(std::string_view pane, std::string_view run_id, std::string_view step_run_id,
                            std::int64_t attempt_number) {
    return "report " + std::string(pane) + " " + std::string(run_id) + " " + std::string(step_run_id) + " " +
           std::to_string(attempt_number);
}

Result<> write_or_keep_page_write(const platform::shell::AppHandle& app, std::string_view pane, std::string tag,
                                  PageWrite write) {
    if (has_kept_page_writes(pane)) {
        keep_page_write(pane, std::move(tag), std::move(write));
        return {};
    }
    // Called with g_mutex released, since the write can wait on the store and keep_page_write
    // below locks the same non-recursive mutex.
    auto written = write(app);
    if (written || !written.error().is(ErrorKind::busy))
        return written;
    keep_page_write(pane, std::move(tag), std::move(write));
    return {};
}

void keep_page_write(std::string_view pane, std::string tag, PageWrite write) {
    std::lock_guard lock(g_mutex);
    pane_writes(pane).kept.push_back(KeptPageWrite{std::move(tag), std::move(write)});
}

bool has_kept_page_write(std::string_view tag) {
    std::lock_guard lock(g_mutex);
    for (const auto& [pane, writes] : g_kept)
        for (const KeptPageWrite& kept : writes.kept)
            if (kept.tag == tag)
                return true;
    return false;
}

bool has_kept_page_writes(std::string_view pane) {
    std::lock_guard lock(g_mutex);
    auto found = g_kept.find(pane);
    // With one write kept and just taken out, the deque is empty but `writing` is still true, so a
    // newer write queues instead of overtaking it.
    return found != g_kept.end() && (found->second.writing || !found->second.kept.empty());
}

std::vector<std::string> begin_writing_kept_page_writes() {
    std::lock_guard lock(g_mutex);
    std::vector<std::string> panes;
    for (auto& [pane, writes] : g_kept)
        if (!writes.writing && !writes.kept.empty()) {
            // A pane already marked is passed over, so a second call does not hand it to another
            // writer.
            writes.writing = true;
            panes.push_back(pane);
        }
    return panes;
}

std::optional<KeptPageWrite> next_kept_page_write(std::string_view pane) {
    std::lock_guard lock(g_mutex);
    auto found = g_kept.find(pane);
    if (found == g_kept.end())
        return std::nullopt;
    if (found->second.kept.empty()) {
        // Erasing the entry drops its `writing` mark under the same lock as the empty check, so no
        // write can be kept in between and left behind.
        g_kept.erase(found);
        return std::nullopt;
    }
    KeptPageWrite next = std::move(found->second.kept.front());
    found->second.kept.pop_front();
    return next;
}

void stop_writing_kept_page_writes(std::string_view pane, std::optional<KeptPageWrite> write) {
    std::lock_guard lock(g_mutex);
    PaneWrites& writes = pane_writes(pane);
    if (write)
        writes.kept.push_front(std::move(*write));
    writes.writing = false;
}

}  // namespace tovik::run_records
