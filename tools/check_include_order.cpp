// Checks the include lines of src/ against the declared order of its folders.
//
// Usage: check_include_order SRC_DIR
//
// The order is read from SRC_DIR/CMakeLists.txt, the one place it is declared: the lists
// TOVIK_LAYERS_BELOW_AREAS, TOVIK_AREAS and TOVIK_LAYERS_ABOVE_AREAS, each from the bottom
// up. A file in folder F may include `"G/..."` only when G is F itself or comes before F
// in the three lists read one after the other, so an area includes only the areas before
// it and a layer below the areas includes no area. Every break is printed as
// "FILE:LINE: ..." and makes the exit status 1; a quoted include of a folder of src/ that
// the lists do not name is a break too.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Folder {
    size_t rank;
    std::string list;  // the list that names it
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of `set(NAME a b c)`, which may span lines; nothing when it is absent.
std::optional<std::vector<std::string>> read_list(const std::string& cmake, const std::string& name) {
    std::regex set_command("set\\(\\s*" + name + "\\s+([^)]*)\\)");
    std::smatch match;
    if (!std::regex_search(cmake, match, set_command))
        return std::nullopt;
    std::vector<std::string> names;
    std::istringstream words(match[1].str());
    for (std::string word; words >> word;)
        names.push_back(word);
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: check_include_order SRC_DIR\n";
        return 2;
    }
    const fs::path src = argv[1];
    const fs::path cmake_file = src / "CMakeLists.txt";
    const std::string cmake = read_file(cmake_file);

    std::map<std::string, Folder> folders;
    for (const char* list : {"TOVIK_LAYERS_BELOW_AREAS", "TOVIK_AREAS", "TOVIK_LAYERS_ABOVE_AREAS"}) {
        auto names = read_list(cmake, list);
        if (!names) {
            std::cerr << cmake_file.string() << ": the list " << list << " is not declared\n";
            return 2;
        }
        for (const std::string& name : *names)
            folders.emplace(name, Folder{folders.size(), list});
    }

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
            files.push_back(entry.path());
    }
    std::ranges::sort(files);

    const std::regex include_line("^\\s*#\\s*include\\s*\"([A-Za-z0-9_]+)/[^\"]*\"");
    int breaks = 0;
    for (const fs::path& file : files) {
        const fs::path relative = fs::relative(file, src);
        if (std::distance(relative.begin(), relative.end()) < 2)
            continue;  // main.cpp sits above every folder
        const std::string owner = relative.begin()->string();
        const std::string shown = (src.filename() / relative).string();
        auto own = folders.find(owner);
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (line.find("#") == std::string::npos || !std::regex_search(line, match, include_line))
                continue;
            const std::string target = match[1].str();
            if (target == owner || !fs::is_directory(src / target))
                continue;
            auto included = folders.find(target);
            std::string problem;
            if (own == folders.end())
                problem = "the folder " + owner + " is not in the declared order of src/CMakeLists.txt";
            else if (included == folders.end())
                problem = "includes " + target + ", which is not in the declared order of src/CMakeLists.txt";
            else if (included->second.rank > own->second.rank)
                problem = owner + " (" + own->second.list + ") includes " + target + " (" + included->second.list +
                          "), which comes after it";
            if (problem.empty())
                continue;
            std::cout << shown << ":" << number << ": " << problem << ": " << line << "\n";
            ++breaks;
        }
    }
    if (breaks > 0) {
        std::cout << breaks << " include" << (breaks == 1 ? "" : "s") << " against the declared order\n";
        return 1;
    }
    std::cout << files.size() << " files follow the declared order\n";
    return 0;
}
