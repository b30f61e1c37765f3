// The ZIP export of an approved bundle: its members read back by an independent reader
// (python3's zipfile), the proofs each media file must pass, and a writer killed at each
// point of the export leaving nothing in Downloads.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "handoff_fixture.h"
#include "marketing/handoffs/handoff_export.h"

namespace tovik::marketing::handoffs {
namespace {

using nlohmann::json;

// Exports approved bundles from the fixture's store into a temporary Downloads folder, then judges
// the result from outside: by the folder's entries, by the members python3 reads, or by the
// refusal text. The export reports its stages to an observer, which tests use to change rows or
// kill the process in the middle of the work. Each export opens its own connection, so forked
// children can run it without sharing one with the parent. Several tests rest on Downloads being
// empty at the start.
class HandoffExportTest : public tovik::testing::HandoffFixture {
protected:
    // The defaults name the versions that the fixture's rows approve, dv1 and av1. A test passes
    // other media ids when the rows no longer match them.
    records::ExportSource draft_source(std::vector<std::string> media = {"av1"}) {
        return records::ExportDraft{"d1", {"dv1", std::move(media)}};
    }
    Result<json> export_zip(const records::ExportSource& source, const ExportObserver& observe = {}) {
        // Opened per call: a SQLite connection must not be carried across a fork, and two tests
        // below export from child processes.
        store::Database db = MUST(tables::open_database_with_foreign_keys());
        return export_marketing_handoff(db, media_dir, downloads, source, observe);
    }
    // Lists hidden and half-written files as well, so an empty answer means that nothing at all
    // was left. The order is unspecified; sort before comparing more than one name.
    std::vector<std::string> downloads_entries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(downloads))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Each member as "name:size:compression:date:mode:sha1", read by python3's zipfile.
    std::string read_back(const std::string& file_name) {
        // testzip reads each member and checks its CRC, and a failed assert makes python3 exit
        // with an error. The upper 16 bits of external_attr hold the Unix mode, printed in octal:
        // 100644 is a regular file its owner can write and others can read.
        std::string script =
            "import sys, zipfile, hashlib\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "for i in z.infolist():\n"
            "    print('%s:%d:%d:%s:%o:%s' % (i.filename, i.file_size, i.compress_type, "
            "'-'.join(map(str, i.date_time)), i.external_attr >> 16, hashlib.sha1(z.read(i)).hexdigest()))\n";
        std::filesystem::path script_path = folder.path() / "read_zip.py";
        std::ofstream(script_path) << script;
        std::string command = "/usr/bin/python3 " + script_path.string() + " " + (downloads / file_name).string();
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[512];
        // A line longer than the buffer arrives in pieces, which are joined again here.
        while (pipe && fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        // pclose gives the exit status of the script, so a failed assert in it fails the test; -1
        // stands for a pipe that never opened.
        EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << output;
        return output;
    }
};

TEST_F(HandoffExportTest, TheZipHoldsTheApprovedCopyAndMediaStoredAsTheyAre) {
    // The content and the call to action of version dv1, joined by a blank line: 20 + 2 + 11 = 33
    // bytes.
    std::string copy = "Fresh loaves at 7am.\n\nOrder today";
    json answer = MUST(export_zip(draft_source()));
    EXPECT_EQ(answer["mediaCount"], 1);
    std::string name = answer["fileName"];
    EXPECT_TRUE(name.starts_with("Tovik-handoff_") && name.ends_with(".zip")) << name;
    // Compression 0 means stored, so a member's size is that of its source: 33 for the copy, 8 +
    // 3000 = 3008 for the image. 1980-1-1 is the earliest date a ZIP entry can hold; with it the
    // members do not depend on when the export ran.
    EXPECT_EQ(read_back(name), "copy.txt:" + std::to_string(copy.size()) + ":0:1980-1-1-0-0-0:100644:" +
                                   support::sha1_hex(copy) + "\n" + "media/01-image.png:" +
                                   std::to_string(tovik::testing::k_png_bytes.size()) + ":0:1980-1-1-0-0-0:100644:" +
                                   support::sha1_hex(tovik::testing::k_png_bytes) + "\n");
    // The finished ZIP is the only entry, so no working file stays beside it.
    EXPECT_EQ(downloads_entries(), std::vector<std::string>{name});

    // A bundle without media is the copy alone; a saved reminder exports its frozen bundle.
    run("DELETE FROM marketing_campaign_occurrence_creatives");
    // The source has to name no media either, since the assignment was deleted just before.
    json bare = MUST(export_zip(draft_source({})));
    EXPECT_EQ(bare["mediaCount"], 0);
    EXPECT_EQ(read_back(bare["fileName"]), "copy.txt:" + std::to_string(copy.size()) +
                                               ":0:1980-1-1-0-0-0:100644:" + support::sha1_hex(copy) + "\n");
}

TEST_F(HandoffExportTest, EveryMediaFileMustBeTheApprovedOneAndNothingIsLeftWhenOneIsNot) {
    // Holds exactly the approved bytes, so its place is the one thing that can refuse it.
    std::filesystem::path outside = folder.path() / "elsewhere.png";
    std::ofstream(outside, std::ios::binary) << tovik::testing::k_png_bytes;
    // Each refusal also fixes the order of the checks. The JPEG bytes differ from the fingerprint
    // too, yet the file type is what gets reported, so the type is judged first. The file edited
    // on disk keeps its PNG signature and so reaches the fingerprint comparison, which is
    // case-sensitive, as the upper-case row shows.
    struct Case {
        const char* name;
        std::string change;  // SQL, or "file:<bytes>" to rewrite the saved file
        records::ExportSource source;
        std::string refusal;
    } cases[] = {
        {"the draft approved again since", "", records::ExportDraft{"d1", {"dv0", {"av1"}}},
         "The copy or its assigned media changed. Reopen delivery and review the current bundle."},
        {"no fingerprint", "UPDATE creative_artifact_versions SET content_hash=NULL", draft_source(),
         "This older asset has no recorded fingerprint. Reimport and approve it before downloading the bundle."},
        {"upper-case fingerprint",
         "UPDATE creative_artifact_versions SET content_hash=upper(content_hash)", draft_source(),
         "An asset’s saved bytes differ from the approved version. Review the media again."},
        {"outside the media folder",
         "UPDATE creative_artifact_versions SET output_file_reference='" + outside.string() + "'", draft_source(),
         "An approved asset is outside Tovik’s saved media folder."},
        {"a folder in the media folder",
         "UPDATE creative_artifact_versions SET output_file_reference='" + media_dir.string() + "'", draft_source(),
         "An approved asset is outside Tovik’s saved media folder."},
        {"a JPEG saved as PNG", "file:\xff\xd8\xff\xe0 jpeg bytes", draft_source(),
         "Choose a PNG, JPEG, WebP, GIF, MP4, MOV, WebM, or PDF file whose contents match its file type"},
        {"an image approved as a video",
         "UPDATE creative_artifacts SET media_type='video'; UPDATE marketing_campaign_occurrence_creatives "
         "SET media_type='video'",
         draft_source(), "The saved file type differs from the approved asset."},
        {"edited on disk", "file:" + tovik::testing::k_png_bytes + "x", draft_source(),
         "An asset’s saved bytes differ from the approved version. Review the media again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the fixture's file and rows.
        save_media("a1.png", tovik::testing::k_png_bytes);
        // Puts back each column that a case may change, together with the file saved above.
        // Without this, a case could be refused for what an earlier one left behind. A new case
        // that changes another column must have it restored here.
        run("UPDATE creative_artifact_versions SET content_hash='" + support::sha1_hex(tovik::testing::k_png_bytes) +
            "', output_file_reference='" + (media_dir / "a1.png").string() +
            "'; UPDATE creative_artifacts SET media_type='image'; "
            "UPDATE marketing_campaign_occurrence_creatives SET media_type='image'");
        if (c.change.starts_with("file:"))
            save_media("a1.png", c.change.substr(5));
        else if (!c.change.empty())
            run(c.change);
        auto exported = export_zip(c.source);
        // An assertion that fails here ends the whole test, so the cases after it are not run.
        ASSERT_FALSE(exported.has_value());
        EXPECT_EQ(exported.error(), c.refusal);
        EXPECT_TRUE(downloads_entries().empty());
    }
}

TEST_F(HandoffExportTest, ABundleChangedDuringTheExportIsNotSaved) {
    // The change goes through a second connection and is committed before the observer returns, so
    // the export meets it when it compares the bundle again after this stage.
    auto exported = export_zip(draft_source(), [this](ExportStage stage) {
        // A change the versions the user saw cannot tell: only the final comparison can.
        if (stage == ExportStage::synced)
            run("UPDATE creative_artifacts SET title='Loaf photo, cropped' WHERE id='a1'");
    });
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error(), "The approved bundle changed during export. Review it and download again.");
    EXPECT_TRUE(downloads_entries().empty());
}

TEST_F(HandoffExportTest, AnExportKilledAtAnyPointLeavesNoFileInDownloads) {
    // One child per stage, up to and including the comparison that precedes saving under the final
    // name.
    for (ExportStage seeded : {ExportStage::created, ExportStage::copy_written, ExportStage::media_written,
                               ExportStage::synced, ExportStage::rechecked}) {
        SCOPED_TRACE(static_cast<int>(seeded));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto ignored = export_zip(draft_source(), [seeded](ExportStage stage) {
                // SIGKILL cannot be caught and runs no destructors, so an empty Downloads cannot
                // be the work of cleanup code.
                if (stage == seeded)
                    kill(getpid(), SIGKILL);
            });
            (void)ignored;
            // Reached only if the stage never came; the parent then sees a normal exit and fails.
            // _exit keeps the child from running destructors or test teardown on its copy of the
            // fixture.
            _exit(0);
        }
        int status = 0;
        // Downloads may be listed only once the child is gone.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_TRUE(downloads_entries().empty());
    }
}

// Processes started together name their exports in the same millisecond: each export
// keeps a file of its own and none is refused.
TEST_F(HandoffExportTest, ExportsFromSeveralProcessesAtOnceEachKeepAFileOfTheirOwn) {
    constexpr int k_processes = 4;
    constexpr int k_exports = 10;
    // A pipe used as a starting gate. Nothing is ever written to it: the children block in read
    // until the last copy of the write end is closed.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < k_processes; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each child inherits a copy of the write end. If one stayed open, read would never
            // see the end of the pipe and no child would start.
            close(start[1]);
            char ignored;
            (void)!read(start[0], &ignored, 1);
            // One file per process, so answers from different children cannot mix within a line.
            std::ofstream out(folder.path() / ("answers-" + std::to_string(p)));
            for (int i = 0; i < k_exports; ++i) {
                auto exported = export_zip(draft_source());
                out << (exported ? "ok " + (*exported)["fileName"].get<std::string>() : "error " + exported.error())
                    << "\n";
            }
            // _exit does not flush C++ streams, so without this close the last answers could be
            // lost.
            out.close();
            _exit(0);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(start[1]);  // every child starts now
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> answered;
    for (int p = 0; p < k_processes; ++p) {
        std::ifstream in(folder.path() / ("answers-" + std::to_string(p)));
        for (std::string line; std::getline(in, line);) {
            // Error lines are reported without stopping, so one run shows all refusals.
            if (line.starts_with("ok "))
                answered.push_back(line.substr(3));
            else
                ADD_FAILURE() << line;
        }
    }
    // 4 x 10 = 40 answers; a child that stopped early would leave fewer.
    EXPECT_EQ(answered.size(), std::size_t{k_processes * k_exports});
    std::vector<std::string> files = downloads_entries();
    std::ranges::sort(answered);
    std::ranges::sort(files);
    // Names in a folder are unique, so equal lists prove that no two exports shared a file: two
    // answers with the same name would give 40 answers against 39 files.
    EXPECT_EQ(files, answered);
    for (const std::string& name : files)
        EXPECT_TRUE(name.starts_with("Tovik-handoff_") && name.ends_with(".zip")) << name;
}

TEST_F(HandoffExportTest, TheCommandTakesOnlyAKnownSourceFromTheWorkspacePage) {
    // The source is a valid one, so the caller's label is what gets it refused.
    EXPECT_EQ(call("export_marketing_handoff", {{"source", {{"kind", "draft"}, {"id", "d1"}, {"versions",
              {{"draftVersionId", "dv1"}, {"mediaVersionIds", {"av1"}}}}}}}, "website-pane"),
              "error:This action is available only from the local Tovik workspace.");
    // A draft without its versions, then a kind that is not known. Both fail while the arguments
    // are read, and only the start of the message is compared.
    for (const json& source : {json{{"kind", "draft"}, {"id", "d1"}}, json{{"kind", "post"}, {"id", "d1"}}}) {
        SCOPED_TRACE(source.dump());
        std::string answer = call("export_marketing_handoff", {{"source", source}});
        EXPECT_TRUE(answer.starts_with("error:invalid args `source` for command `export_marketing_handoff`"))
            << answer;
    }
}

}  // namespace
}  // namespace tovik::marketing::handoffs
