// The candidate commands through the dispatcher: résumé import and listing, the shared
// manual library, binding, and the three library saves, with their refusals and guards.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/base64.h"
#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using nlohmann::json;

const std::string k_pdf = "%PDF-1.7\nbody\n%%EOF\n";
constexpr const char* k_profile_score_step = R"({"criteriaSource":"candidate_profile","fields":["title"],"criteria":["old"]})";

class CandidateCommands : public testing::WorkerStore {
protected:
    json ok(const std::string& command, const json& body = json::object()) {
        testing::Answer answer = call(command, body.dump());
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }
    std::string refused(const std::string& command, const json& body) {
        testing::Answer answer = call(command, body.dump());
        EXPECT_FALSE(answer.ok) << command << " answered " << answer.value.dump();
        return answer.error;
    }

    static json import_input(const std::string& bytes, const std::string& name = "cv.pdf",
                             const std::string& mime = "application/pdf") {
        return {{"input", {{"originalFilename", name}, {"mimeType", mime}, {"dataBase64", support::encode_base64(bytes)}}}};
    }

    // A task whose plan the detail can show: a page and its links, which a score step
    // at position 2 can compare.
    void add_task(const std::string& id, const std::string& status = "active") {
        add_worker({.id = id, .status = status});
        add_step(id + "-open", id, 0, "open_page", R"({"url":"https://example.com/jobs"})");
        add_step(id + "-links", id, 1, "extract_links", R"({"selector":"a.job"})");
    }

    std::filesystem::path profiles_folder() { return path.parent_path() / "candidate-profiles"; }

    std::string add_manual_library(const std::string& worker_id) {
        return ok("create_candidate_career_library", {{"workerId", worker_id}})["candidateProfile"]["id"];
    }

    json detail(const std::string& worker_id) { return ok("get_worker", {{"id", worker_id}}); }

    json save_library(const std::string& worker_id, const json& entries, const json& facts) {
        json current = detail(worker_id);
        return {{"workerId", worker_id},
                {"candidateProfileId", current["candidateProfile"]["id"]},
                {"revision", current["candidateLibraryRevision"]},
                {"entries", entries},
                {"facts", facts}};
    }
};

TEST_F(CandidateCommands, ImportStoresTheFileOnceAndListsIt) {
    testing::Answer first = call("import_candidate_profile", import_input(k_pdf, "  Ana Resume.final.pdf ", "").dump());
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.text.starts_with(R"({"id":"candidate-profile_)")) << first.text;
    EXPECT_EQ(first.value["label"], "Ana Resume.final");
    EXPECT_EQ(first.value["originalFilename"], "Ana Resume.final.pdf");
    EXPECT_EQ(first.value["mimeType"], "application/pdf");
    EXPECT_EQ(first.value["byteSize"], k_pdf.size());
    EXPECT_FALSE(first.value.contains("contentHash"));
    const std::string id = first.value["id"];
    std::filesystem::path stored = profiles_folder() / id / "profile.pdf";
    EXPECT_EQ(std::filesystem::file_size(stored), k_pdf.size());
    EXPECT_EQ(text("SELECT stored_path FROM candidate_profiles WHERE id=?1", id), stored.string());

    // The same bytes under another name and label answer the first profile unchanged.
    json again = import_input(k_pdf, "other.txt", "text/plain");
    again["input"]["label"] = "Another";
    EXPECT_EQ(ok("import_candidate_profile", again), first.value);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profiles_folder()), {}), 1);

    json text_profile = ok("import_candidate_profile", import_input("Ana\nAnalyst", "notes.txt", " text/plain "));
    EXPECT_EQ(text_profile["mimeType"], "text/plain");
    EXPECT_EQ(text_profile["label"], "notes");
    sql("UPDATE candidate_profiles SET updated_at = 5 WHERE id=?1", id);
    json listed = ok("list_candidate_profiles");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], text_profile["id"]);
    EXPECT_EQ(listed[1]["id"], id);
}

TEST_F(CandidateCommands, ImportRefusesFilesItCannotKeep) {
    const std::string late_marker = "%PDF-1.4\n%%EOF" + std::string(2100 - 5, 'x');
    const std::string word = "Choose a readable PDF or plain-text résumé. Word document support is not available yet.";
    struct Case {
        const char* name;
        json input;
        std::string error;
    } const cases[] = {
        {"not base64", {{"originalFilename", "a.pdf"}, {"mimeType", ""}, {"dataBase64", "QQ=\n"}},
         "The selected résumé could not be read"},
        {"not canonical", {{"originalFilename", "a.pdf"}, {"mimeType", ""}, {"dataBase64", "QR=="}},
         "The selected résumé could not be read"},
        {"empty", {{"originalFilename", "a.pdf"}, {"mimeType", ""}, {"dataBase64", ""}}, "The selected résumé is empty"},
        {"marker too early", import_input(late_marker)["input"], word},
        {"capital text type", import_input("plain", "a.txt", "TEXT/PLAIN")["input"], word},
        {"type with parameters", import_input("plain", "a.txt", "text/plain; charset=utf-8")["input"], word},
        {"invalid UTF-8", import_input("\xff\xfe", "a.txt", "text/plain")["input"], word},
        {"blank file name", import_input("plain", "   ", "text/plain")["input"],
         "Choose a résumé with a readable filename"},
        {"long file name", import_input("plain", std::string(241, 'n'), "text/plain")["input"],
         "Choose a résumé with a readable filename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused("import_candidate_profile", {{"input", c.input}}), c.error);
    }
    json blank_label = import_input("plain", "a.txt", "text/plain");
    blank_label["input"]["label"] = "   ";
    EXPECT_EQ(refused("import_candidate_profile", blank_label), "Give this candidate profile a short name");
    blank_label["input"]["label"] = std::string(121, 'a');
    EXPECT_EQ(refused("import_candidate_profile", blank_label), "Give this candidate profile a short name");
    // Labels are measured in bytes: 60 two-byte letters make the longest label.
    std::string letters;
    for (int i = 0; i < 60; ++i)
        letters += "é";
    blank_label["input"]["label"] = letters;
    EXPECT_EQ(ok("import_candidate_profile", blank_label)["label"].get<std::string>().size(), 120u);
    json name_limit = import_input("other plain", std::string(240, 'n'), "text/plain");
    name_limit["input"]["label"] = "Long name";
    EXPECT_EQ(ok("import_candidate_profile", name_limit)["originalFilename"].get<std::string>().size(), 240u);
    EXPECT_EQ(refused("import_candidate_profile", {{"input", {{"originalFilename", "a"}, {"mimeType", ""},
                                                               {"dataBase64", std::string(22'000'001, 'A')}}}}),
              "Choose a résumé smaller than 15 MB");
    EXPECT_EQ(number("SELECT COUNT(*) FROM candidate_profiles"), 2);
}

// The import made the profiles' folder and the profile's own: it leaves neither, nor its file.
TEST_F(CandidateCommands, AFailedInsertLeavesNeitherTheFileNorTheFoldersItMade) {
    sql("CREATE TRIGGER refuse_profiles BEFORE INSERT ON candidate_profiles BEGIN SELECT RAISE(ABORT, 'full'); END");
    std::string error = refused("import_candidate_profile", import_input(k_pdf));
    EXPECT_EQ(error, "Tovik could not record the saved résumé: full");
    EXPECT_FALSE(std::filesystem::exists(profiles_folder()));
    EXPECT_EQ(number("SELECT COUNT(*) FROM candidate_profiles"), 0);
}

TEST_F(CandidateCommands, BindingRewritesTheProfileCriteriaOfTheWorker) {
    add_task("w1");
    add_step("score", "w1", 2, "score_items", k_profile_score_step);
    const std::string profile = ok("import_candidate_profile", import_input(k_pdf))["id"];

    EXPECT_EQ(refused("bind_worker_candidate_profile", {{"workerId", "gone"}, {"candidateProfileId", profile}}),
              "That task no longer exists");
    EXPECT_EQ(refused("bind_worker_candidate_profile", {{"workerId", "w1"}, {"candidateProfileId", "gone"}}),
              "That candidate profile is no longer available");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_candidate_profiles"), 0);

    // A profile without criteria empties and disables the profile-based score step.
    EXPECT_EQ(ok("bind_worker_candidate_profile", {{"workerId", "w1"}, {"candidateProfileId", profile}})["id"], profile);
    EXPECT_EQ(text("SELECT is_enabled||' '||config_json FROM worker_steps WHERE id='score'"),
              R"(0 {"criteria":[],"criteriaSource":"candidate_profile","fields":["title"]})");

    ok("save_candidate_profile_facts",
       {{"input", {{"candidateProfileId", profile}, {"facts", {{{"factType", "role"}, {"value", "Analyst"}}}}}}});
    sql("UPDATE worker_candidate_profiles SET created_at=7, approved_at=7");
    ok("bind_worker_candidate_profile", {{"workerId", "w1"}, {"candidateProfileId", profile}});
    EXPECT_EQ(text("SELECT created_at||' '||(approved_at>7) FROM worker_candidate_profiles"), "7 1");
    EXPECT_EQ(text("SELECT is_enabled||' '||json_extract(config_json,'$.criteria') FROM worker_steps WHERE id='score'"),
              R"(1 ["Analyst"])");
}

TEST_F(CandidateCommands, TheManualLibraryIsSharedAndRebindsImportedProfiles) {
    add_task("w1");
    add_task("w2");
    json profile = ok("create_candidate_career_profile");
    EXPECT_EQ(profile["originalFilename"], "Entered manually");
    EXPECT_EQ(profile["label"], "My career library");
    EXPECT_EQ(profile["byteSize"], 0);
    EXPECT_EQ(ok("create_candidate_career_profile")["id"], profile["id"]);
    EXPECT_EQ(text("SELECT content_hash FROM candidate_profiles"), "manual-" + profile["id"].get<std::string>());

    const std::string imported = ok("import_candidate_profile", import_input(k_pdf))["id"];
    ok("bind_worker_candidate_profile", {{"workerId", "w1"}, {"candidateProfileId", imported}});
    EXPECT_EQ(add_manual_library("w1"), profile["id"]);
    EXPECT_EQ(add_manual_library("w2"), profile["id"]);
    EXPECT_EQ(number("SELECT COUNT(*) FROM candidate_profiles WHERE original_filename='Entered manually'"), 1);
    EXPECT_EQ(refused("create_candidate_career_library", {{"workerId", "gone"}}), "That task is no longer available");
    add_task("w3");
    json unbound = detail("w3");
    EXPECT_TRUE(unbound["candidateProfile"].is_null());
    EXPECT_EQ(unbound["candidateCareerEntries"], json::array());
}

TEST_F(CandidateCommands, AnUploadedSourceResumeKeepsTheTasksApprovedLibrary) {
    const json entries = {{{"id", nullptr}, {"entryType", "work"}, {"title", "Data Analyst"}, {"organization", "Acme"},
                           {"highlights", {"Cut costs"}}, {"skills", {"SQL"}}}};
    const json facts = {{{"factType", "full_name"}, {"value", "Ana Lee"}}, {{"factType", "role"}, {"value", "Analyst"}}};
    auto titles = [](const json& detail) {
        std::vector<std::string> shown;
        for (const json& entry : detail["candidateCareerEntries"])
            shown.push_back(entry["title"].get<std::string>() + " @ " + entry["organization"].get<std::string>());
        return shown;
    };
    auto values = [](const json& detail) {
        std::vector<std::string> shown;
        for (const json& fact : detail["candidateProfileFacts"])
            shown.push_back(fact["factType"].get<std::string>() + "=" + fact["value"].get<std::string>());
        return shown;
    };
    add_task("w1", "draft");
    add_step("score", "w1", 2, "score_items", k_profile_score_step);
    const std::string manual = add_manual_library("w1");
    ok("save_candidate_library", save_library("w1", entries, facts));
    const json before = detail("w1");

    // A résumé of its own: the library comes along, and the criteria still come from it.
    const std::string uploaded = ok("import_candidate_profile", import_input(k_pdf))["id"];
    ok("bind_worker_candidate_profile", {{"workerId", "w1"}, {"candidateProfileId", uploaded}});
    const json after = detail("w1");
    EXPECT_EQ(after["candidateProfile"]["id"], uploaded);
    EXPECT_EQ(titles(after), titles(before));
    EXPECT_EQ(values(after), values(before));
    EXPECT_EQ(after["readiness"], before["readiness"]);
    EXPECT_NE(after["candidateCareerEntries"][0]["id"], before["candidateCareerEntries"][0]["id"]);
    EXPECT_EQ(text("SELECT json_extract(config_json,'$.criteria') FROM worker_steps WHERE id='score'"), R"(["Analyst"])");
    EXPECT_EQ(number("SELECT COUNT(*) FROM candidate_career_entries WHERE candidate_profile_id=?1", manual), 1)
        << "the library left behind keeps its rows";

    // A profile with a library of its own keeps it: nothing is mixed into it.
    add_task("w2");
    const std::string other = ok("import_candidate_profile", import_input("other résumé text", "cv.txt", "text/plain"))["id"];
    ok("save_candidate_career_entries",
       {{"input", {{"candidateProfileId", other},
                   {"entries", {{{"entryType", "education"}, {"title", "BSc"}, {"organization", "Uni"},
                                 {"highlights", json::array()}, {"skills", json::array()}}}}}}});
    ok("bind_worker_candidate_profile", {{"workerId", "w2"}, {"candidateProfileId", other}});
    ok("bind_worker_candidate_profile", {{"workerId", "w1"}, {"candidateProfileId", other}});
    EXPECT_EQ(titles(detail("w1")), std::vector<std::string>{"BSc @ Uni"});
    EXPECT_EQ(values(detail("w1")), std::vector<std::string>{});
}

TEST_F(CandidateCommands, CareerEntriesAreNormalisedAndReplacedWhole) {
    add_task("w1");
    const std::string profile = add_manual_library("w1");
    json entries = {
        {{"id", " kept "}, {"entryType", " Work "}, {"title", "  Data \n  Analyst "}, {"organization", "   "},
         {"summary", "Led reporting"}, {"highlights", {"Cut costs", "cut   COSTS", "   "}}, {"skills", {"SQL"}}},
        {{"id", nullptr}, {"entryType", "education"}, {"title", "BSc"}, {"highlights", json::array()},
         {"skills", json::array()}},
    };
    json saved = ok("save_candidate_career_entries", {{"input", {{"candidateProfileId", profile}, {"entries", entries}}}});
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]["id"], " kept ");
    EXPECT_EQ(saved[0]["entryType"], "work");
    EXPECT_EQ(saved[0]["title"], "Data Analyst");
    EXPECT_TRUE(saved[0]["organization"].is_null());
    EXPECT_EQ(saved[0]["highlights"], json({"Cut costs"}));
    EXPECT_TRUE(saved[1]["id"].get<std::string>().starts_with("career-entry_"));
    EXPECT_EQ(saved[1]["position"], 1);
    EXPECT_EQ(saved[0]["createdAt"], saved[1]["createdAt"]);

    auto with = [](json entry, const char* key, json value) {
        entry[key] = std::move(value);
        return json::array({entry});
    };
    const json base = {{"entryType", "work"}, {"title", "T"}, {"highlights", json::array()}, {"skills", json::array()}};
    struct Case {
        const char* name;
        json entries;
        std::string error;
    } const cases[] = {
        {"101 entries", json(std::vector<json>(101, with(base, "entryType", "nonsense")[0])), "Keep the career library to 100 entries or fewer"},
        {"specialty", with(base, "entryType", "Specialty"),
         "Choose work, education, project, credential, skill, or other experience"},
        {"bell in title", with(base, "title", "A\u0007B"), "Give every career entry a title of 160 characters or fewer"},
        {"161-byte title", with(base, "title", std::string(161, 't')),
         "Give every career entry a title of 160 characters or fewer"},
        {"line in summary", with(base, "summary", "one\ntwo"), "Keep the summary to 2000 characters or fewer"},
        {"long end date", with(base, "endDate", std::string(41, 'd')), "Keep the end date to 40 characters or fewer"},
        {"31 achievements", with(base, "highlights", json(std::vector<json>(31, "a"))),
         "Keep each career entry to 30 achievement or fewer"},
        {"long skill", with(base, "skills", {std::string(121, 's')}), "Keep each skill to 120 characters or fewer"},
        {"one id twice", json::array({with(base, "id", "same")[0], with(base, "id", "same")[0]}),
         "UNIQUE constraint failed: candidate_career_entries.id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused("save_candidate_career_entries",
                          {{"input", {{"candidateProfileId", profile}, {"entries", c.entries}}}}),
                  c.error);
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM candidate_career_entries"), 2);
    EXPECT_EQ(refused("save_candidate_career_entries", {{"input", {{"candidateProfileId", "gone"}, {"entries", json::array()}}}}),
              "That private candidate profile is no longer available");
    EXPECT_EQ(ok("save_candidate_career_entries",
                 {{"input", {{"candidateProfileId", profile}, {"entries", json::array()}}}}),
              json::array());
}

TEST_F(CandidateCommands, FactsAreReplacedWithNewIdsAndFeedEveryBoundWorker) {
    add_task("w1");
    add_task("w2");
    add_step("s1", "w1", 2, "score_items", k_profile_score_step);
    add_step("s2", "w2", 2, "score_items", k_profile_score_step);
    const std::string profile = add_manual_library("w1");
    add_manual_library("w2");
    json input = {{"candidateProfileId", profile},
                  {"facts",
                   {{{"factType", " FULL_NAME "}, {"value", "  Ana  Lee "}},
                    {{"factType", "role"}, {"value", "Data  analyst"}},
                    {{"factType", "role"}, {"value", "data ANALYST"}},
                    {{"factType", "phone"}, {"value", "555"}},
                    {{"factType", "email"}, {"value", "ana@example.com"}}}}};
    json facts = ok("save_candidate_profile_facts", {{"input", input}});
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[0]["factType"], "role");
    EXPECT_EQ(facts[0]["value"], "Data analyst");
    // The application details follow the criteria, mixed, by value without letter case.
    EXPECT_EQ(facts[1]["value"], "555");
    EXPECT_EQ(facts[2]["factType"], "full_name");
    EXPECT_EQ(facts[2]["value"], "Ana Lee");
    EXPECT_EQ(facts[3]["value"], "ana@example.com");
    EXPECT_EQ(text("SELECT group_concat(is_enabled||json_extract(config_json,'$.criteria'),' ') FROM worker_steps WHERE step_type='score_items'"),
              R"(1["Data analyst"] 1["Data analyst"])");
    EXPECT_NE(ok("save_candidate_profile_facts", {{"input", input}})[0]["id"], facts[0]["id"]);

    input["facts"].push_back({{"factType", "hobby"}, {"value", "chess"}});
    EXPECT_EQ(refused("save_candidate_profile_facts", {{"input", input}}), "Choose a supported confirmed candidate detail");
    input["facts"] = json(std::vector<json>(101, {{"factType", "role"}, {"value", "x"}}));
    EXPECT_EQ(refused("save_candidate_profile_facts", {{"input", input}}),
              "Keep the approved profile to 100 details or fewer");
    input["facts"] = {{{"factType", "role"}, {"value", " "}}};
    EXPECT_EQ(refused("save_candidate_profile_facts", {{"input", input}}),
              "Keep each approved profile detail between 1 and 160 characters");
    EXPECT_EQ(refused("save_candidate_profile_facts",
                      {{"input", {{"candidateProfileId", "gone"}, {"facts", json::array()}}}}),
              "That candidate profile is no longer available");
    EXPECT_EQ(number("SELECT COUNT(*) FROM candidate_profile_facts"), 4);

    input["facts"] = json::array();
    EXPECT_EQ(ok("save_candidate_profile_facts", {{"input", input}}), json::array());
    EXPECT_EQ(text("SELECT group_concat(is_enabled||json_extract(config_json,'$.criteria'),' ') FROM worker_steps WHERE step_type='score_items'"),
              "0[] 0[]");
}

TEST_F(CandidateCommands, TheLibrarySaveIsGuardedByTheEditorsRevision) {
    add_task("w1", "draft");
    add_task("w2");
    add_step("s2", "w2", 2, "score_items", k_profile_score_step);
    const std::string profile = add_manual_library("w1");
    add_manual_library("w2");
    const json entries = {{{"id", nullptr}, {"entryType", "project"}, {"title", "Dashboards"},
                           {"highlights", json::array()}, {"skills", {"SQL"}}}};
    const json facts = {{{"factType", "skill"}, {"value", "SQL"}}};

    json stale = save_library("w1", entries, facts);
    json saved = ok("save_candidate_library", stale);
    EXPECT_EQ(saved["worker"]["id"], "w1");
    EXPECT_EQ(saved["candidateCareerEntries"][0]["title"], "Dashboards");
    EXPECT_EQ(saved["candidateProfileFacts"][0]["value"], "SQL");
    EXPECT_EQ(saved["candidateLibraryRevision"], detail("w1")["candidateLibraryRevision"]);
    EXPECT_NE(saved["candidateLibraryRevision"], stale["revision"]);
    EXPECT_EQ(text("SELECT json_extract(config_json,'$.criteria') FROM worker_steps WHERE id='s2'"), R"(["SQL"])");

    // The editor that opened before that save is refused, and nothing changes.
    stale["entries"] = json::array();
    EXPECT_EQ(refused("save_candidate_library", stale),
              "This career profile was updated elsewhere. Reopen the editor to review those changes.");
    json rebound = save_library("w1", json::array(), json::array());
    const std::string other = ok("import_candidate_profile", import_input(k_pdf))["id"];
    ok("bind_worker_candidate_profile", {{"workerId", "w1"}, {"candidateProfileId", other}});
    EXPECT_EQ(refused("save_candidate_library", rebound),
              "This task\u2019s career profile changed. Reopen the editor to review the current profile.");
    json bad_facts = save_library("w2", json::array(), {{{"factType", "hobby"}, {"value", "x"}}});
    EXPECT_EQ(refused("save_candidate_library", bad_facts), "Choose a supported confirmed candidate detail");
    EXPECT_EQ(number("SELECT COUNT(*) FROM candidate_career_entries WHERE candidate_profile_id=?1", profile), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM candidate_profile_facts WHERE candidate_profile_id=?1", profile), 1);
}

}  // namespace
}  // namespace tovik::workers
