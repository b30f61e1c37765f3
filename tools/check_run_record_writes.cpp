// Checks that the run records have one owner and every table one creator.
//
// Usage: check_run_record_writes [--report-only] SRC_DIR
//
// The run records (the tables workers, worker_runs, worker_step_runs,
// worker_step_attempts and page_action_records) are written only through the named operations of
// SRC_DIR/run_records/. Every INSERT, INSERT OR ..., REPLACE, UPDATE or DELETE on one of
// them in any other file of SRC_DIR is printed as "FILE:LINE: ..."; the bodies of
// CREATE TRIGGER statements are schema, not writes, and are not counted. A table created
// by CREATE TABLE in two places is printed too, naming both. Any finding makes the exit
// status 1, except that with --report-only the writes outside the owner are listed and
// counted without failing (a second CREATE TABLE still fails).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* k_owner = "run_records";

}  // namespace

int main(int argc, char** argv) {
    bool report_only = false;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "--report-only") {
        report_only = true;
        arguments.erase(arguments.begin());
    }
    if (arguments.size() != 1) {
        std::cerr << "usage: check_run_record_writes [--report-only] SRC_DIR\n";
        return 2;
    }
    const fs::path src = arguments.front();

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
            files.push_back(entry.path());
    }
    std::ranges::sort(files);

    const std::regex write(
        "\\b(INSERT\\s+OR\\s+[A-Z]+\\s+INTO|INSERT\\s+INTO|REPLACE\\s+INTO|UPDATE|DELETE\\s+FROM)\\s+"
        "(workers|worker_runs|worker_step_runs|worker_step_attempts|page_action_records)\\b");
    const std::regex create_table(
        "\\bCREATE\\s+(?:TEMP\\s+|TEMPORARY\\s+)?TABLE\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?([A-Za-z_][A-Za-z0-9_]*)\\s*\\(");
    const std::regex trigger_start("\\bCREATE\\s+TRIGGER\\b");
    const std::regex trigger_end("^\\s*END\\b|\\bEND\\s*;|\\bEND\\)sql");

    int writes = 0;
    std::map<std::string, std::vector<std::string>> creators;  // table name -> "FILE:LINE"
    for (const fs::path& file : files) {
        const fs::path relative = fs::relative(file, src);
        const bool owned = relative.begin()->string() == k_owner;
        const std::string shown = (src.filename() / relative).string();
        std::ifstream in(file);
        std::string line;
        bool in_trigger = false;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (std::regex_search(line, match, create_table))
                creators[match[1].str()].push_back(shown + ":" + std::to_string(number));
            if (std::regex_search(line, trigger_start))
                in_trigger = true;
            const bool trigger_line = in_trigger;
            if (in_trigger && std::regex_search(line, trigger_end))
                in_trigger = false;
            if (owned || trigger_line || !std::regex_search(line, match, write))
                continue;
            std::cout << shown << ":" << number << ": writes " << match[2].str() << " outside " << k_owner
                      << "/: " << line.substr(line.find_first_not_of(" \t")) << "\n";
            ++writes;
        }
    }
    int duplicates = 0;
    for (const auto& [table, places] : creators) {
        if (places.size() < 2)
            continue;
        std::cout << places[1] << ": creates table " << table << ", which " << places[0] << " creates too\n";
        ++duplicates;
    }
    std::cout << writes << " write" << (writes == 1 ? "" : "s") << " to the run records outside " << k_owner
              << "/, " << duplicates << " table" << (duplicates == 1 ? "" : "s") << " created twice\n";
    if (duplicates > 0 || (writes > 0 && !report_only))
        return 1;
    return 0;
}
