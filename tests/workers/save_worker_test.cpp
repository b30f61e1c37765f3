// Saving a worker from its definition through the dispatcher: the order of its refusals,
// what an update keeps and replaces, and the detail it answers.

#include "workers/definition/save_worker.h"

#include "workers/wait_start_cases.h"
#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;
using testing::WorkerRow;

// The default steps for this file's tasks. Each configJson is JSON text inside a string, not a
// nested object. The blanks around the first label are there to be trimmed on saving, and the
// first two steps leave out isEnabled.
nlohmann::json news_steps() {
    return nlohmann::json::parse(R"([
        {"stepType":"open_page","label":" Open the front page ","configJson":"{\"url\":\"https://example.com/news\"}"},
        {"stepType":"extract_links","label":"Collect stories","configJson":"{\"selector\":\"a.story\"}"},
        {"stepType":"save_result","label":"Save stories","configJson":"{\"title\":\"Stories\"}","isEnabled":true}])");
}

// A valid manual task with the patch laid over it. merge_patch replaces an array whole, so a patch
// with "steps" drops the three news steps, and a null in a patch removes the key instead of
// storing null. The blanks in the name and schedule type are deliberate: the creation test expects
// "News scout" and "manual" back.
nlohmann::json definition(nlohmann::json patch = nlohmann::json::object()) {
    nlohmann::json input = {{"name", "  News scout "}, {"purpose", "Reads the news"}, {"scheduleType", " manual"},
                            {"steps", news_steps()}};
    input.merge_patch(patch);
    return input;
}

// Sends each save through the dispatcher as JSON text, so the reading of the arguments is tested
// along with the save itself. The store helpers used here, such as sql, text and number, look past
// the answer at the rows.
class SaveWorker : public testing::WorkerStore {
protected:
    // Answers a refusal as a value instead of failing the test, for the cases that expect one.
    testing::Answer save(const nlohmann::json& input, const nlohmann::json& candidate = nullptr) {
        nlohmann::json body = {{"input", input}};
        // Without a candidate the key is left out altogether, so an ordinary save carries no
        // candidateSetup, not even a null one.
        if (!candidate.is_null())
            body["candidateSetup"] = candidate;
        return call("save_worker", body.dump());
    }

    // Saves and answers the detail, failing the test on a refusal.
    nlohmann::json saved(const nlohmann::json& input) {
        auto answer = save(input);
        // EXPECT and not ASSERT, since GoogleTest's fatal assertions need a function that returns
        // void. After a refusal the test is marked failed but goes on with the answer's value.
        EXPECT_TRUE(answer.ok) << answer.error;
        return answer.value;
    }

    // Reads the row ids in step order, so two lists can be compared as they stand to tell whether
    // a save kept the rows.
    std::vector<std::string> step_ids(const std::string& worker_id) {
        std::vector<std::string> ids;
        auto statement = MUST(db.prepare("SELECT id FROM worker_steps WHERE worker_id=?1 ORDER BY position"));
        MUST(statement.bind_all(worker_id));
        while (MUST(statement.step()))
            ids.push_back(MUST(statement.row().text(0)));
        return ids;
    }
};

TEST_F(SaveWorker, CreatesTheWorkerWithItsStepsPlanAndActivity) {
    // Taken before the save, so createdAt can be checked against a lower bound without fixing the
    // clock.
    const int64_t before = store::now_ms();
    nlohmann::json detail = saved(definition({{"id", "chosen-id"}, {"description", "Morning read"}}));
    EXPECT_EQ(detail["worker"]["id"], "chosen-id");
    EXPECT_EQ(detail["worker"]["name"], "News scout");
    // The definition gives neither a status nor a schedule configuration: a new task falls back to
    // "draft" and to an empty settings object.
    EXPECT_EQ(detail["worker"]["status"], "draft");
    EXPECT_EQ(detail["worker"]["scheduleType"], "manual");
    EXPECT_EQ(detail["worker"]["scheduleConfig"], "{}");
    EXPECT_GE(detail["worker"]["createdAt"].get<int64_t>(), before);
    ASSERT_EQ(detail["steps"].size(), 3u);
    EXPECT_EQ(detail["steps"][0]["label"], "Open the front page");
    // Positions count from zero, so the third step stands at 2. Queries elsewhere in this file
    // that ask for position=1 mean the middle step.
    EXPECT_EQ(detail["steps"][2]["position"], 2);
    EXPECT_EQ(detail["plan"]["status"], "active");
    EXPECT_EQ(detail["plan"]["versionNumber"], 1);
    EXPECT_EQ(detail["plan"]["plan"]["steps"].size(), 3u);
    EXPECT_TRUE(detail["recipeJson"].is_null());
    EXPECT_TRUE(detail["candidateProfile"].is_null());
    EXPECT_TRUE(detail["candidateLibraryRevision"].is_null());
    // The count is 3 although two of the steps leave out isEnabled.
    EXPECT_EQ(detail["readiness"]["expectedLiveActions"], 3);
    // The definition names no browserProfileId, which is the case in which readiness announces a
    // profile to be made.
    EXPECT_EQ(detail["readiness"]["createsBrowserProfile"], true);
    // Compared as exact text, so this also shows that the event records the trimmed schedule type
    // and not " manual".
    EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE event_type='worker_created'"),
              R"({"scheduleType":"manual"})");
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 1);
}

// Several cases break two rules at once to fix which is reported: a blank name wins over a blank
// purpose, and an unsupported schedule over an empty step list. Moving a check in the save can
// therefore fail a case although each rule still works.
TEST_F(SaveWorker, RefusesWithTheFirstFailedRuleAndKeepsNothing) {
    // A session exists, so the case naming "gone" is refused for its id and not because the table
    // is empty.
    add_profile("known");
    struct Case {
        const char* name;
        nlohmann::json patch;
        // The beginning the refusal must have. "Open: " and "Task recipe is invalid: " stop at the
        // colon, leaving the rest of the sentence free. The two blanks in "Pause  has invalid
        // configuration" are meant: that message carries the label "Pause " as given, untrimmed.
        std::string expected;
    } cases[] = {
        {"blank name before purpose", {{"name", " "}, {"purpose", ""}}, "Worker name is required"},
        {"blank purpose", {{"purpose", "\t"}}, "Purpose is required"},
        {"half a starter identity", {{"templateId", "ai-news-scout"}}, "Choose both a starter template and its version."},
        {"unknown starter", {{"templateId", "ai-news-scout"}, {"templateVersion", 999}},
         "This starter template version is not available. Choose a current starter or create a custom task."},
        {"schedule before steps", {{"scheduleType", "monthly"}, {"steps", nlohmann::json::array()}},
         "Choose a supported schedule"},
        {"no steps", {{"steps", nlohmann::json::array()}}, "Add at least one browser step"},
        {"unsupported step", {{"steps", {{{"stepType", "teleport"}, {"label", "Go"}, {"configJson", "{}"}}}}},
         "Unsupported step type: teleport"},
        {"blank label", {{"steps", {{{"stepType", "wait"}, {"label", " "}, {"configJson", "{}"}}}}},
         "Step label is required"},
        {"unreadable settings", {{"steps", {{{"stepType", "wait"}, {"label", "Pause "}, {"configJson", "{"}}}}},
         "Pause  has invalid configuration"},
        {"invalid status", {{"status", "Active"}}, "Invalid worker status"},
        {"a status only a run gives", {{"status", "running"}}, "Invalid worker status"},
        {"settings that are a list", {{"steps", {{{"stepType", "wait"}, {"label", "Pause"}, {"configJson", "[1]"}}}}},
         "Pause needs named settings."},
        {"a wait mode the engine does not know, even in a draft",
         {{"steps", {{{"stepType", "wait_until"}, {"label", "Later"}, {"configJson", R"({"waitMode":"minutes"})"}}}}},
         "Later: Choose whether to wait for a duration or until a date and time"},
        {"a wait mode that is no text",
         {{"status", "active"},
          {"steps", {{{"stepType", "wait_until"}, {"label", "Later"}, {"configJson", R"({"waitMode":5})"}}}}},
         "Later: Choose a supported wait mode."},
        // A draft's own settings are not checked, but the first plan made from its steps is,
        // strictly: a wait of its own becomes a custom node, whose settings must be runnable.
        {"a draft's wait out of range, through the plan its steps make",
         {{"status", "draft"},
          {"steps", {{{"stepType", "wait"}, {"label", "Pause"}, {"configJson", R"({"milliseconds":120001})"}}}}},
         "Pause: Wait time must be between 0 and 120 seconds"},
        {"an active website action is checked",
         {{"status", "active"}, {"steps", {{{"stepType", "open_page"}, {"label", "Open"}, {"configJson", "{}"}}}}},
         "Open: "},
        {"a broken recipe", {{"recipeJson", "{"}}, "Task recipe is invalid: "},
        {"schedule text", {{"scheduleConfig", "{"}}, "Invalid schedule configuration"},
        {"schedule rules", {{"scheduleType", "daily"}, {"scheduleConfig", "{\"time\":\"25:00\"}"}}, "Choose a valid time"},
        {"missing session", {{"browserProfileId", "gone"}}, "The selected browser session no longer exists"},
        {"active without a future run",
         {{"status", "active"}, {"scheduleType", "once"}, {"scheduleConfig", R"({"date":"2001-01-01","time":"09:00"})"}},
         "Choose a future date and time before enabling this task."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = save(definition(c.patch));
        EXPECT_FALSE(answer.ok);
        // Cuts the answer to the length of the expected text, so "Open: " compares six characters.
        // An error shorter than expected stays whole and fails the comparison.
        EXPECT_EQ(answer.error.substr(0, c.expected.size()), c.expected);
        // No case here may save, so the counts are absolute. A row left behind by one case would
        // fail the cases after it too.
        EXPECT_EQ(number("SELECT COUNT(*) FROM workers"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events"), 0);
    }
}

// The definition given by position: the starter's id and version may be left off the end,
// so a short array is refused at the name, the first field that must be given.
TEST_F(SaveWorker, TheArrayFormCountsFromTheFirstFieldWithoutADefault) {
    // The error names the length reached when the first element without a default was not there.
    // With the id alone, the two starter fields at indexes 1 and 2 are filled by default and
    // reading stops at the name, index 3: "invalid length 3". An empty array stops at the id
    // itself, length 0, and eleven elements stop at the recipe, index 11.
    const std::string reading = "invalid args `input` for command `save_worker`: ";
    const std::string twelve = "expected struct WorkerInput with 12 elements";
    const nlohmann::json steps = news_steps();
    // Elements are read in order, which is why -1 as the starter version, at index 2, is reported
    // before the name that should follow it. Thirteen elements are refused for their number,
    // although the first twelve would do by themselves.
    struct Case {
        const char* name;
        nlohmann::json input;
        std::string expected;  // empty: the worker is saved
    } cases[] = {
        {"empty", nlohmann::json::array(), reading + "invalid length 0, " + twelve},
        {"the id alone", {nullptr}, reading + "invalid length 3, " + twelve},
        {"the id and the starter's id", {nullptr, nullptr}, reading + "invalid length 3, " + twelve},
        {"up to the starter's version", {nullptr, nullptr, nullptr}, reading + "invalid length 3, " + twelve},
        {"up to the name", {nullptr, nullptr, nullptr, "News"}, reading + "invalid length 4, " + twelve},
        {"all but the recipe",
         {nullptr, nullptr, nullptr, "News", "Reads", nullptr, nullptr, "manual", nullptr, nullptr, steps},
         reading + "invalid length 11, " + twelve},
        {"a faulty starter version before the missing name", {nullptr, nullptr, -1},
         reading + "invalid value: integer `-1`, expected u32"},
        {"one too many",
         {nullptr, nullptr, nullptr, "News", "Reads", nullptr, nullptr, "manual", nullptr, nullptr, steps, nullptr, 1},
         reading + "invalid length 13, expected fewer elements in array"},
        {"every field", {nullptr, nullptr, nullptr, "News", "Reads", nullptr, nullptr, "manual", nullptr, nullptr, steps, nullptr},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = save(c.input);
        EXPECT_EQ(answer.ok, c.expected.empty()) << answer.error;
        // The whole error is compared, and a successful save must leave it empty.
        EXPECT_EQ(answer.error, c.expected);
    }
    // The one task comes from the last case, which gives all twelve elements. The refused arrays
    // stored nothing.
    EXPECT_EQ(number("SELECT COUNT(*) FROM workers"), 1);
}

// Saves the same task three times: with its step ids and a new name, which keeps rows and plan,
// then without the ids, which makes new rows and a second plan version although the contents are
// the same.
TEST_F(SaveWorker, UnchangedStepsKeepTheirRowsAndPlan) {
    nlohmann::json first = saved(definition({{"id", "w1"}}));
    nlohmann::json steps = news_steps();
    // The ids from the first answer are what ties the steps of the next save to their stored rows.
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i]["id"] = first["steps"][i]["id"];
    // Key order and spacing of the settings do not matter.
    steps[1]["configJson"] = R"({ "selector" : "a.story" })";
    nlohmann::json second = saved(definition({{"id", "w1"}, {"name", "Renamed"}, {"steps", steps}}));
    EXPECT_EQ(second["worker"]["name"], "Renamed");
    // A new name is no change to the steps, so the plan keeps its id and no second version is
    // written.
    EXPECT_EQ(second["plan"]["id"], first["plan"]["id"]);
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 1);
    // The spaced text sent with the second save does not reach the row, which still reads as in
    // the first.
    EXPECT_EQ(text("SELECT config_json FROM worker_steps WHERE position=1"), R"({"selector":"a.story"})");
    // Ordering by rowid takes the event written last, even if two events carry the same time.
    EXPECT_EQ(text("SELECT event_type FROM activity_events ORDER BY rowid DESC LIMIT 1"), "worker_updated");

    // The default definition again, with the original name and with steps that carry no ids.
    nlohmann::json third = saved(definition({{"id", "w1"}}));
    EXPECT_NE(step_ids("w1"), (std::vector<std::string>{first["steps"][0]["id"], first["steps"][1]["id"],
                                                        first["steps"][2]["id"]}));
    EXPECT_NE(third["plan"]["id"], first["plan"]["id"]);
    EXPECT_EQ(third["plan"]["versionNumber"], 2);
    // The earlier plan version stays in the table, marked as replaced, so the history can still be
    // read.
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE version_number=1"), "superseded");
}

// The save carries two definitions: "input", as typed, and "openedAs", as the editor first read
// it. The store is compared with openedAs, so a difference between the two definitions is the
// person's own edit, while a difference between openedAs and the store is a change made elsewhere
// and is refused.
TEST_F(SaveWorker, AnEditorSaveIsRefusedOverAChangeMadeSinceItOpened) {
    add_profile("chosen-elsewhere");
    // The line breaks and indentation matter: SQLite's json() rewrites this text without them, so
    // one case changes the stored characters but not the meaning.
    const std::string recipe = R"({"id":"r","version":1,"name":"N","purpose":"P","startingPath":"a.b",
        "stages":[{"id":"s","capabilityId":"content.summarize","summary":"Sum up"}],"approvalPolicy":"always_ask",
        "availabilityState":"ready"})";
    struct Case {
        const char* name;
        const char* before_opening;    // SQL run before the editor reads the task, or empty
        const char* change_elsewhere;  // SQL run between opening and saving, or empty
        std::string_view refusal;      // empty when the save goes through
    };
    // The deletion case has to stay last, because the count after the loop looks at the store as
    // the final case left it. A status, next run or update time set by a run is no refusal: those
    // fields are not part of what the editor opened.
    const Case cases[] = {
        {"nothing changed", "", "", ""},
        {"a run changed the status", "", "UPDATE workers SET status='needs_attention',next_run_at=NULL,updated_at=9",
         ""},
        {"stored texts with blanks around them",
         "UPDATE workers SET name=' Spaced name ',purpose='Spaced purpose  ',description=' Spaced ',"
         "schedule_type=' manual '",
         "", ""},
        {"the same recipe written with other spacing", "",
         "UPDATE worker_recipes SET recipe_json=json(recipe_json)", ""},
        {"renamed elsewhere", "", "UPDATE workers SET name='Renamed elsewhere',updated_at=9", k_changed_since_opened},
        {"purpose changed elsewhere", "", "UPDATE workers SET purpose='Reads the weather'", k_changed_since_opened},
        {"schedule changed elsewhere", "", "UPDATE workers SET schedule_type='hourly'", k_changed_since_opened},
        {"a step relabelled elsewhere", "", "UPDATE worker_steps SET label='Collect headlines' WHERE position=1",
         k_changed_since_opened},
        {"a session chosen elsewhere", "", "UPDATE workers SET browser_profile_id='chosen-elsewhere'",
         k_changed_since_opened},
        {"the recipe changed elsewhere", "",
         "UPDATE worker_recipes SET recipe_json=json_set(recipe_json,'$.name','Other')", k_changed_since_opened},
        {"deleted elsewhere", "", "DELETE FROM workers", k_deleted_since_opened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a task of its own; the changes made elsewhere touch every task, so the
        // tasks of earlier cases are removed first.
        sql("DELETE FROM workers");
        const std::string id = std::string("w-") + c.name;
        saved(definition({{"id", id}, {"description", "Morning"}, {"recipeJson", recipe}}));
        // Tests the first character: an empty string begins with its terminator, so the SQL is
        // skipped.
        if (*c.before_opening)
            sql(c.before_opening);
        // The definition as the editor reads it from the detail.
        auto read = call("get_worker", nlohmann::json{{"id", id}}.dump());
        ASSERT_TRUE(read.ok) << read.error;
        const nlohmann::json& first = read.value;
        // Built from the answer of get_worker and not from what was saved, so blanks put into the
        // stored texts before opening reach openedAs the way an editor would receive them.
        nlohmann::json opened = {{"id", id},
                                 {"name", first["worker"]["name"]},
                                 {"purpose", first["worker"]["purpose"]},
                                 {"description", first["worker"]["description"]},
                                 {"scheduleType", first["worker"]["scheduleType"]},
                                 {"scheduleConfig", first["worker"]["scheduleConfig"]},
                                 {"browserProfileId", first["worker"]["browserProfileId"]},
                                 {"recipeJson", first["recipeJson"]},
                                 {"steps", nlohmann::json::array()}};
        // The step ids go along, so the save can match the steps with their rows.
        for (const nlohmann::json& step : first["steps"])
            opened["steps"].push_back({{"id", step["id"]}, {"stepType", step["stepType"]}, {"label", step["label"]},
                                       {"configJson", step["configJson"]}, {"isEnabled", step["isEnabled"]}});
        if (*c.change_elsewhere)
            sql(c.change_elsewhere);
        // The edit is a new name, and the recipe is left out of it. The recipe stays in openedAs,
        // which is how a recipe changed elsewhere is still noticed.
        nlohmann::json typed = opened;
        typed["name"] = "Typed in the editor";
        typed.erase("recipeJson");
        auto answer = call("save_worker", nlohmann::json{{"input", typed}, {"openedAs", opened}}.dump());
        if (!c.refusal.empty()) {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.error, c.refusal);
            // The typed name serves as a marker. It appears in no other place, so finding it in
            // the table would mean that a refused save had written something.
            EXPECT_EQ(number("SELECT COUNT(*) FROM workers WHERE name='Typed in the editor'"), 0);
        } else {
            EXPECT_TRUE(answer.ok) << answer.error;
            EXPECT_EQ(text("SELECT name FROM workers WHERE id=?1", id), "Typed in the editor");
        }
    }
    // A refused save over a deletion leaves the task deleted.
    EXPECT_EQ(number("SELECT COUNT(*) FROM workers"), 0);
}

// The second save leaves out four fields. The description and the browser session are cleared when
// absent, while the status and the schedule configuration keep their stored values.
TEST_F(SaveWorker, AbsentFieldsKeepOrClearAsTheyShould) {
    // The profile has to exist first, or the save naming it is refused.
    add_profile("p1");
    saved(definition({{"id", "w1"}, {"description", "Morning"}, {"browserProfileId", "p1"}, {"status", "paused"},
                      {"scheduleType", "hourly"}, {"scheduleConfig", R"({"note":1})"}}));
    nlohmann::json detail = saved(definition({{"id", "w1"}, {"scheduleType", "hourly"}}));
    EXPECT_TRUE(detail["worker"]["description"].is_null());
    EXPECT_TRUE(detail["worker"]["browserProfileId"].is_null());
    EXPECT_EQ(detail["worker"]["status"], "paused");
    EXPECT_EQ(detail["worker"]["scheduleConfig"], R"({"note":1})");
}

// A renamed task's own browser profile goes by the task's new name; a profile the person
// named, or one another task uses too, keeps its name.
TEST_F(SaveWorker, ARenamedTaskTakesItsOwnBrowserProfilesNameAlong) {
    // The profile's own name follows the pattern of task name plus " browser": "News scout" gives
    // "News scout browser", and renaming the task to "Morning news" gives "Morning news browser".
    // "Work account" does not fit the pattern and is left alone.
    struct Case {
        const char* name;
        const char* profile_name;
        bool shared;
        const char* renamed;
    };
    const Case cases[] = {
        {"the profile made for the task", "News scout browser", false, "Morning news browser"},
        {"a profile the person named", "Work account", false, "Work account"},
        {"a profile another task uses", "News scout browser", true, "News scout browser"},
    };
    // Numbers the cases, so each has its own profile and task (p1 with w1, p2 with w2) and the
    // tasks of earlier cases do not count as sharing a later profile.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string profile = "p" + std::to_string(++n);
        const std::string worker = "w" + std::to_string(n);
        add_profile(profile);
        sql("UPDATE browser_profiles SET name=?2 WHERE id=?1", profile, std::string(c.profile_name));
        saved(definition({{"id", worker}, {"browserProfileId", profile}}));
        // The second task must take up the profile before the rename, since sharing is judged when
        // the renamed task is saved.
        if (c.shared)
            saved(definition({{"id", worker + "-other"}, {"name", "Other"}, {"browserProfileId", profile}}));
        saved(definition({{"id", worker}, {"name", "Morning news"}, {"browserProfileId", profile}}));
        EXPECT_EQ(text("SELECT name FROM browser_profiles WHERE id='" + profile + "'"), c.renamed);
    }
}

// A count is a whole number from 1 to 10,000 at every save, of a new task or an update,
// draft or active, as a step of its own or inside a repeated group, with the plan check's
// sentence: a limit the plan editor refuses cannot be stored through a whole-task save and
// then run as another number. A limit an older save stored is still read.
TEST_F(SaveWorker, AnItemLimitIsAWholeNumberFromOneToTenThousand) {
    struct Case {
        const char* name;
        // JSON text and not a number, so that "2.5" goes into the settings as a fraction and the
        // stored value can be compared letter for letter.
        const char* maximum;
        std::string expected;  // empty: the task is saved
    } cases[] = {
        {"the least", "1", ""},
        {"the most", "10000", ""},
        {"none kept", "0", "Choose an item limit between 1 and 10000."},
        {"a fraction", "2.5", "Choose a whole-number item limit between 1 and 10000."},
        {"one too many", "10001", "Choose an item limit between 1 and 10000."},
    };
    // The news steps with the limit after the links are read, as a step or as the one step
    // of a group repeated for each link.
    auto with_limit = [](const std::string& maximum, bool grouped) {
        nlohmann::json steps = news_steps();
        const nlohmann::json settings = nlohmann::json::parse(R"({"maximum":)" + maximum + "}");
        nlohmann::json limit = {{"stepType", "limit_items"}, {"label", "Keep some"}, {"configJson", settings.dump()}};
        if (grouped) {
            // Inside a group a step's settings are a nested object under "config", unlike the
            // configJson text of a step of its own. The whole group is then turned into text once,
            // as the settings of the repeat_items step.
            const nlohmann::json body = {{"id", "keep"},
                                         {"label", "Keep some"},
                                         {"stepType", "limit_items"},
                                         {"config", settings},
                                         {"incoming", {{{"fromStepId", "$item"}, {"inputKey", "items"}, {"outputKey", "items"}}}}};
            limit = {{"stepType", "repeat_items"},
                     {"label", "For each link"},
                     {"configJson", nlohmann::json{{"bodySteps", {body}}}.dump()}};
        }
        // Goes in between collecting and saving the links, at index 2. The query for the stored
        // limit and the final read both rely on that position.
        steps.insert(steps.begin() + 2, limit);
        return steps;
    };
    // The limit the store holds for task `id`, as written.
    auto stored_maximum = [this](const std::string& id) -> std::string {
        // COALESCE turns an absent row into an empty text, which is then told apart as "no task".
        const std::string config = text("SELECT COALESCE((SELECT config_json FROM worker_steps WHERE worker_id='" + id +
                                        "' AND position=2),'')");
        if (config.empty())
            return "no task";
        nlohmann::json settings = nlohmann::json::parse(config);
        // For a group the limit lies one level deeper, in the settings of its single body step.
        if (settings.contains("bodySteps"))
            settings = settings["bodySteps"][0]["config"];
        return settings["maximum"].dump();
    };
    for (const Case& c : cases) {
        // Five limits, each grouped or not, new or updated, draft or active: forty saves, each
        // with a task id of its own.
        for (const bool grouped : {false, true}) {
            for (const bool update : {false, true}) {
                for (const char* status : {"draft", "active"}) {
                    const std::string where = std::string(grouped ? "grouped-" : "") + (update ? "update-" : "new-") + status;
                    SCOPED_TRACE(std::string(c.name) + " in " + where);
                    const std::string id = std::string("w-") + c.name + "-" + where;
                    // An update starts from a stored limit of 5, so a refused save can be shown to
                    // leave the old value in place.
                    if (update)
                        saved(definition({{"id", id}, {"status", status}, {"steps", with_limit("5", grouped)}}));
                    auto answer =
                        save(definition({{"id", id}, {"status", status}, {"steps", with_limit(c.maximum, grouped)}}));
                    // A refusal inside a group names the body step first, as in "Keep some: Choose
                    // an item limit between 1 and 10000." For a step of its own the sentence
                    // stands alone.
                    const std::string expected = grouped && !c.expected.empty() ? "Keep some: " + c.expected : c.expected;
                    EXPECT_EQ(answer.ok ? "" : answer.error, expected);
                    // An accepted save stores the new limit. A refused one leaves 5 on an update
                    // and no task at all when it was new.
                    EXPECT_EQ(stored_maximum(id), c.expected.empty() ? c.maximum : update ? "5" : "no task");
                }
            }
        }
    }
    // Written straight into the table, since a save would refuse 2.5. It reaches the ungrouped
    // steps alone, as a group is stored under repeat_items.
    sql(R"(UPDATE worker_steps SET config_json='{"maximum":2.5}' WHERE step_type='limit_items')");
    // The id is put together as in the loop: the case "the least", not grouped, new, draft.
    auto read = call("get_worker", nlohmann::json{{"id", "w-the least-new-draft"}}.dump());
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.value["steps"][2]["configJson"], R"({"maximum":2.5})");
}

TEST_F(SaveWorker, TheNextRunChangesOnlyWithTheSchedule) {
    const nlohmann::json daily = {{"id", "w1"}, {"status", "active"}, {"scheduleType", "daily"},
                                  {"scheduleConfig", R"({"time":"09:00"})"}};
    saved(definition(daily));
    // A marker far in the past that no calculation from the current time would give, so finding 42
    // again proves the next run was left alone.
    sql("UPDATE workers SET next_run_at=42");
    nlohmann::json renamed = definition(daily);
    renamed["name"] = "Other name";
    // The same schedule with other spacing. It counts as unchanged, so the comparison cannot be of
    // the raw text.
    renamed["scheduleConfig"] = R"({ "time":"09:00" })";
    EXPECT_EQ(saved(renamed)["worker"]["nextRunAt"], 42);
    nlohmann::json moved = definition(daily);
    // A different time of day replaces the marker with a newly worked out run in the future.
    moved["scheduleConfig"] = R"({"time":"10:00"})";
    EXPECT_GT(saved(moved)["worker"]["nextRunAt"].get<int64_t>(), store::now_ms());
    nlohmann::json paused = definition(daily);
    // A paused task has no next run, whatever its schedule says.
    paused["status"] = "paused";
    EXPECT_TRUE(saved(paused)["worker"]["nextRunAt"].is_null());
}

TEST_F(SaveWorker, InputRecordsAreRequiredOnlyForScheduledActiveWorkers) {
    // The step asks for the person's own items and holds none yet.
    const nlohmann::json items_step = {
        {{"stepType", "create_items"}, {"label", "Items"}, {"configJson", R"({"requiresUserItems":true,"items":[]})"}}};
    // A manual task may become active with the list still empty. The same steps on an hourly
    // schedule are refused, because the runs would start without the records.
    auto manual = save(definition({{"status", "active"}, {"steps", items_step}}));
    EXPECT_TRUE(manual.ok) << manual.error;
    EXPECT_EQ(save(definition({{"status", "active"}, {"scheduleType", "hourly"}, {"steps", items_step}})).error,
              "Open Provide items in the task plan and add your input records before running.");
}

TEST_F(SaveWorker, AnActiveTaskIsRefusedAWaitItsRunCouldNotStart) {
    const std::vector<testing::WaitStartCase> cases = testing::wait_start_cases();
    for (const testing::WaitStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted afresh for each case: the active and disabled saves of earlier cases leave
        // active tasks behind, so the check below is for a difference of one or none.
        const int64_t active_before = number("SELECT COUNT(*) FROM workers WHERE status='active'");
        nlohmann::json wait_step = {{"stepType", "wait_until"}, {"label", " Later "}, {"configJson", c.settings}};
        auto draft = save(definition({{"steps", {wait_step}}}));
        EXPECT_TRUE(draft.ok) << "a draft keeps the wait to be corrected: " << draft.error;
        auto active = save(definition({{"status", "active"}, {"steps", {wait_step}}}));
        EXPECT_EQ(active.ok ? "" : active.error, c.expected);
        EXPECT_EQ(number("SELECT COUNT(*) FROM workers WHERE status='active'"), active_before + (c.expected.empty() ? 1 : 0));
        // The same settings that may just have been refused are accepted once the step is switched
        // off.
        wait_step["isEnabled"] = false;
        auto disabled = save(definition({{"status", "active"}, {"steps", {wait_step}}}));
        EXPECT_TRUE(disabled.ok) << "a disabled wait never runs: " << disabled.error;
    }
}

// A recipe outlives a save that does not mention it, and is judged anew against the status asked
// for: kept in a draft or a paused task, refused when the task is to become active.
TEST_F(SaveWorker, RecipesAreKeptAndCheckedAgain) {
    const std::string recipe = R"({"id":"r","version":1,"name":"N","purpose":"P","startingPath":"a.b",
        "stages":[{"id":"s","capabilityId":"content.summarize","summary":"Sum up"}],"approvalPolicy":"always_ask",
        "availabilityState":"ready"})";
    saved(definition({{"id", "w1"}, {"recipeJson", recipe}}));
    EXPECT_EQ(text("SELECT configuration_state FROM worker_recipes"), "draft");
    // The recipe is stored exactly as sent, line breaks included.
    EXPECT_EQ(text("SELECT recipe_json FROM worker_recipes"), recipe);
    // This save sends no recipe, so the refusal can come from the stored one alone.
    EXPECT_EQ(save(definition({{"id", "w1"}, {"status", "active"}})).error,
              "Summarize information is planned and cannot be activated yet");
    saved(definition({{"id", "w2"}, {"status", "paused"}, {"recipeJson", recipe}}));
    // The configuration state follows the task's status: "draft" for the draft above, "ready" for
    // this paused task. Two recipes are stored by now, so the query names its task.
    EXPECT_EQ(text("SELECT configuration_state FROM worker_recipes WHERE worker_id='w2'"), "ready");
}

TEST_F(SaveWorker, AnExistingWorkerKeepsItsStarterAndWaitsForItsRun) {
    saved(definition({{"id", "w1"}, {"templateId", "ai-news-scout"}, {"templateVersion", 1}}));
    // Naming another starter is refused, while leaving the starter out, as in the next save, keeps
    // the stored one.
    EXPECT_EQ(save(definition({{"id", "w1"}, {"templateId", "reddit-researcher"}, {"templateVersion", 1}})).error,
              "A task's starter identity cannot change when editing it. Create a separate task from the other starter.");
    EXPECT_EQ(saved(definition({{"id", "w1"}}))["worker"]["templateId"], "ai-news-scout");
    // A run waiting for approval counts as live, so even a save that changes nothing is refused
    // until it ends.
    add_run({.id = "r1", .worker_id = "w1", .status = "approval_required"});
    EXPECT_EQ(save(definition({{"id", "w1"}})).error, "This worker already has a live run.");
}

TEST_F(SaveWorker, ARunOwnedStatusIsKeptButNeverSet) {
    saved(definition({{"id", "w1"}}));
    // Set by SQL, because a save cannot give a task this status.
    sql("UPDATE workers SET status='failed'");
    // Sending back the status the task already has is accepted, as is leaving it out. Another
    // status of the same kind, "needs_attention", is refused because it differs from the stored
    // one.
    EXPECT_EQ(saved(definition({{"id", "w1"}, {"status", "failed"}}))["worker"]["status"], "failed");
    EXPECT_EQ(saved(definition({{"id", "w1"}}))["worker"]["status"], "failed");
    EXPECT_EQ(save(definition({{"id", "w1"}, {"status", "needs_attention"}})).error, "Invalid worker status");
}

TEST_F(SaveWorker, CandidateSetupBelongsToANewJobApplicationAssistant) {
    const nlohmann::json setup = {{"candidateProfileId", "cp"}, {"facts", nlohmann::json::array()}};
    // A new task without a starter is refused the setup. The second half saves the task without
    // one first, then shows the same refusal for an update.
    EXPECT_EQ(save(definition(), setup).error, "Candidate setup belongs to a new Job Application Assistant.");
    saved(definition({{"id", "w1"}}));
    EXPECT_EQ(save(definition({{"id", "w1"}}), setup).error,
              "Candidate setup belongs to a new Job Application Assistant.");
}

}  // namespace
}  // namespace tovik::workers
