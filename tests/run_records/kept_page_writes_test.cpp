// The page writes that met a busy store: kept per pane in the order they came, later writes
// of a pane kept behind them, and written again in that order from where a busy store last
// stopped them.

#include "run_records/kept_page_writes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell/app_handle.h"

namespace tovik::run_records {
namespace {

// Writes that say their name in `made` and answer as `busy` says at the time.
struct Recorder {
    std::vector<std::string> made;
    bool busy = false;
    PageWrite write(std::string name) {
        return [this, name](const platform::shell::AppHandle&) -> Result<> {
            if (busy)
                return fail(ErrorKind::busy, "database is locked");
            made.push_back(name);
            return {};
        };
    }
};

// Writes every pane's kept writes as the scheduler's tick does.
void write_kept(const platform::shell::AppHandle& app) {
    for (const std::string& pane : begin_writing_kept_page_writes())
        while (std::optional<KeptPageWrite> next = next_kept_page_write(pane))
            if (auto written = next->write(app); !written) {
                stop_writing_kept_page_writes(pane, std::move(next));
                break;
            }
}

TEST(KeptPageWrites, APanesWritesAreMadeInTheOrderTheyCameWhateverTheStoreDidMeanwhile) {
    const platform::shell::AppHandle app;
    Recorder recorder;
    struct Case {
        const char* name;
        // "write <pane> <name>", "busy", "free", "tick", "writing <pane> <name>" (a write that
        // comes while the tick takes the pane's kept writes)
        std::vector<std::string> steps;
        std::vector<std::string> made;  // in order
        bool kept_left;                 // whether pane "a" still keeps writes at the end
    } const cases[] = {
        {"a free store writes at once", {"write a settle", "write a report"}, {"settle", "report"}, false},
        {"a busy store keeps the write and the ones after it",
         {"busy", "write a settle", "free", "write a report", "write a later"}, {}, true},
        {"the tick makes them in order",
         {"busy", "write a settle", "free", "write a report", "tick", "write a later"},
         {"settle", "report", "later"}, false},
        {"a tick that meets the busy store again leaves them in order for the next",
         {"busy", "write a settle", "write a report", "tick", "free", "tick"}, {"settle", "report"}, false},
        {"another pane's writes do not wait",
         {"busy", "write a settle", "free", "write b other"}, {"other"}, true},
        {"a write made while the pane's writing is under way goes behind",
         {"busy", "write a settle", "free", "writing a report", "tick"}, {"settle", "report"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.made.clear();
        recorder.busy = false;
        write_kept(app);
        for (const std::string& step : c.steps) {
            if (step == "busy")
                recorder.busy = true;
            else if (step == "free")
                recorder.busy = false;
            else if (step == "tick")
                write_kept(app);
            else if (step.starts_with("write ")) {
                const std::string pane = step.substr(6, 1);
                auto written = write_or_keep_page_write(app, pane, step.substr(8), recorder.write(step.substr(8)));
                EXPECT_TRUE(written) << written.error();
            } else {
                // A write that comes while the tick is taking the pane's kept writes.
                const std::string pane = step.substr(8, 1);
                const std::vector<std::string> panes = begin_writing_kept_page_writes();
                ASSERT_EQ(panes, std::vector<std::string>{pane});
                EXPECT_TRUE(write_or_keep_page_write(app, pane, step.substr(10), recorder.write(step.substr(10))));
                EXPECT_TRUE(recorder.made.empty());
                stop_writing_kept_page_writes(pane, std::nullopt);
            }
        }
        EXPECT_EQ(recorder.made, c.made);
        EXPECT_EQ(has_kept_page_writes("a"), c.kept_left);
        recorder.busy = false;
        write_kept(app);
    }
}

TEST(KeptPageWrites, AKeptWriteIsFoundByItsTagUntilItIsMade) {
    const platform::shell::AppHandle app;
    Recorder recorder;
    recorder.busy = true;
    ASSERT_TRUE(write_or_keep_page_write(app, "p", "report 1", recorder.write("report")));
    EXPECT_TRUE(has_kept_page_write("report 1"));
    EXPECT_FALSE(has_kept_page_write("report 2"));
    recorder.busy = false;
    write_kept(app);
    EXPECT_FALSE(has_kept_page_write("report 1"));
    EXPECT_EQ(recorder.made, std::vector<std::string>{"report"});
}

TEST(KeptPageWrites, AFailureOfAnotherKindIsAnsweredAndNothingIsKept) {
    const platform::shell::AppHandle app;
    auto written = write_or_keep_page_write(app, "q", "", [](const platform::shell::AppHandle&) -> Result<> {
        return fail("The page's record is unreadable.");
    });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "The page's record is unreadable.");
    EXPECT_FALSE(has_kept_page_writes("q"));
}

}  // namespace
}  // namespace tovik::run_records
