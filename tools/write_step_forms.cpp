// Build-time generator of the page module of the step forms.
//
//   write_step_forms <output .js>
//
// Writes the module that the step type table describes (steps::step_forms_module) to the
// file. A file that already holds exactly that text is left as it is, so the embedded
// assets are built again only when the table changes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "steps/forms/step_forms_module.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_step_forms <output .js>\n");
        return 1;
    }
    const std::filesystem::path output = argv[1];
    const std::string module = tovik::steps::step_forms_module();
    std::ifstream existing(output, std::ios::binary);
    if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == module)
        return 0;
    existing.close();
    std::error_code error;
    std::filesystem::create_directories(output.parent_path(), error);
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << module;
    if (!file) {
        std::fprintf(stderr, "write_step_forms: cannot write %s\n", output.string().c_str());
        return 1;
    }
    return 0;
}
