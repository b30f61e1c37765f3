#pragma once
// The publishing tests' store: the website monitor w1 with its releases written straight
// into the library, the publishing commands beside the workers' commands, a home folder of
// its own (so exports land in its Downloads), and a dump of every library table for
// checking that a refused command wrote nothing.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "marketplace/publishing_commands.h"
#include "records/engine/json_forms.h"
#include "workers/library_release_support.h"

namespace tovik::marketplace::testing {

class LibraryReleaseStore : public workers::testing::InstalledTaskStore {
protected:
    tovik::testing::ScopedEnvironment home{"HOME", folder.path().string()};
    tovik::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (folder.path() / "config").string()};
    std::filesystem::path downloads = folder.path() / "Downloads";

    void SetUp() override {
        InstalledTaskStore::SetUp();
        register_publishing_commands(table);
    }

    void add_release(const std::string& id, int64_t version, const std::string& text,
                     const std::string& visibility = "private", const std::string& author = "You") {
        sql("INSERT INTO task_marketplace_packages (id, version, visibility, category, name, summary, author, "
            "package_json, source_worker_id, created_at, updated_at) VALUES (?1, ?2, ?3, 'research', 'Watch', "
            "'Reads', ?4, ?5, 'w1', 1, 1)",
            id, version, visibility, author, text);
    }

    // Every row of the tables a library save, pack save or installation writes.
    std::string dump() {
        std::string out;
        for (const char* table : {"task_marketplace_packages", "task_marketplace_packs", "task_marketplace_pack_items",
                                  "task_library_save_receipts", "task_library_installations", "workers",
                                  "worker_steps", "responsibility_plan_versions"}) {
            out += std::string(table) + ":";
            std::string columns;
            auto names = MUST(db.prepare(std::string("SELECT name FROM pragma_table_info('") + table + "')"));
            while (MUST(names.step()))
                columns += (columns.empty() ? "" : "||'|'||") + std::string("quote(") + MUST(names.row().text(0)) + ")";
            auto rows = MUST(db.prepare("SELECT " + columns + " FROM " + table + " ORDER BY 1"));
            while (MUST(rows.step()))
                out += MUST(rows.row().text(0)) + "\n";
        }
        return out;
    }

    std::vector<std::string> downloaded() {
        std::vector<std::string> names;
        if (std::filesystem::exists(downloads))
            for (const auto& entry : std::filesystem::directory_iterator(downloads))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string file_text(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    // The answer is the record's own written text: its keys in the declared order.
    template <class T>
    void expect_declared_order(const std::string& answer) {
        auto read = records::read_from_text<T>(answer);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(answer, records::write_text(*read));
    }

    // A failure as the page receives it: a JSON string or a {code, message} object.
    nlohmann::json failure(const std::string& command, const nlohmann::json& body) {
        workers::testing::Answer answer = call(command, body.dump());
        EXPECT_FALSE(answer.ok) << command << " answered " << answer.value.dump();
        return nlohmann::json::parse(answer.text);
    }
};

}  // namespace tovik::marketplace::testing
