// Checklist rows keyed by their column names, nulls written in place.
#include <gtest/gtest.h>

#include "records/results/checklist_rows.h"
#include "records/record_cases.h"

namespace tovik::records {
namespace {

TEST(ChecklistRows, ItemCompletionFollowsItsVisualState) {
    // Filled by position. The sort order may be negative, and required is a number, so it is
    // written as 1 and not as true.
    ChecklistItem item{"checklist_item_1", "checklist_1", "Call back", std::nullopt, -2, 1, "done", "check",
                       1700000000500, std::nullopt, 1700000000000, 1700000000500};
    EXPECT_EQ(write_text(item),
              R"({"id":"checklist_item_1","checklist_id":"checklist_1","title":"Call back","description":null,)"
              R"("sort_order":-2,"required":1,"state":"done","visual_state":"check","completed_at":1700000000500,)"
              R"("metadata_json":null,"created_at":1700000000000,"updated_at":1700000000500})");
    item.state = "todo";
    item.visual_state = "neutral";
    // State, visual state and completion time are three separate members, and the test sets each
    // by hand. The null expected below comes from this reset.
    item.completed_at.reset();
    // This member holds JSON as plain text. It is written as a string with its quotes escaped, not
    // as a nested object, so a reader has to parse it a second time.
    item.metadata_json = R"({"x":1})";
    const std::string text = write_text(item);
    EXPECT_NE(text.find(R"("visual_state":"neutral","completed_at":null,"metadata_json":"{\"x\":1}",)"),
              std::string::npos)
        << text;
    expect_every_key_written(item);
}

TEST(ChecklistRows, Checklist) {
    // Project and description are both absent, and their keys still appear as null in their
    // places.
    const Checklist checklist{"checklist_1", "ws1", std::nullopt, "worker", "w1", "tpl", "Onboarding",
                              std::nullopt, 5, 5};
    EXPECT_EQ(write_text(checklist),
              R"({"id":"checklist_1","workspace_id":"ws1","project_id":null,"entity_type":"worker",)"
              R"("entity_id":"w1","template_id":"tpl","title":"Onboarding","description":null,)"
              R"("created_at":5,"updated_at":5})");
    expect_every_key_written(checklist);
}

}  // namespace
}  // namespace tovik::records
