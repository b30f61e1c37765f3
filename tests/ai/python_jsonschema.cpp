/*
 * Gives the verdicts of Python's jsonschema package, under Draft 7, on pairs of schema and
 * document, in the order given.
 */
#include "python_jsonschema.h"

#include <cstdio>
#include <fstream>

#include "store/temp_folder.h"

namespace tovik::testing {

std::vector<bool> python_verdicts(const std::vector<std::pair<nlohmann::json, nlohmann::json>>& cases) {
    TempFolder folder;
    const auto input = folder / "cases.json";
    nlohmann::json all = nlohmann::json::array();
    for (const auto& [schema, document] : cases)
        all.push_back({schema, document});
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(input) << all.dump();
    const std::string command =
        "python3 -c 'import json,sys,jsonschema\n"
        "for schema, doc in json.load(open(sys.argv[1])):\n"
        "    print(1 if jsonschema.Draft7Validator(schema).is_valid(doc) else 0)' " +
        input.string();
    // Stays empty or short if Python cannot run or stops early.
    std::vector<bool> verdicts;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return verdicts;
    char line[8];
    while (std::fgets(line, sizeof line, pipe))
        verdicts.push_back(line[0] == '1');
    ::pclose(pipe);
    return verdicts;
}

}  // namespace tovik::testing
