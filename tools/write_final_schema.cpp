// Build-time generator of the table of the store's final schema.
//
//   write_final_schema <output .cpp>
//
// Runs the whole upgrade list on a database in memory and writes its objects' SQL, in the
// order of their creation, as the source of app::final_schema_table(). A file that already
// holds exactly that text is left as it is, so the program is linked again only when the
// schema changes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "store/sqlite/connection.h"
#include "upgrade/final_schema.h"
#include "upgrade/upgrade_list.h"

namespace {

constexpr std::string_view k_delimiter = ")tovik_schema\"";

tovik::Result<std::string> table_source() {
    auto db = TRY(tovik::store::open_database_at(":memory:", tovik::store::OpenMode::ReadWriteCreate));
    TRY(tovik::upgrade::migrate_database(db));
    std::string source =
        "// Written by tools/write_final_schema from the upgrade list; do not edit.\n"
        "#include \"app/final_schema_table.h\"\n\n"
        "namespace tovik::app {\n\n"
        "std::span<const std::string_view> final_schema_table() {\n"
        "    static constexpr std::string_view objects[] = {\n";
    for (const std::string& object : TRY(tovik::upgrade::read_schema_objects(db))) {
        if (object.find(k_delimiter) != std::string::npos)
            return tovik::fail("a schema object holds the raw string delimiter");
        source += "        R\"tovik_schema(" + object + ")tovik_schema\",\n";
    }
    source += "    };\n    return objects;\n}\n\n}  // namespace tovik::app\n";
    return source;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_final_schema <output .cpp>\n");
        return 1;
    }
    const std::filesystem::path output = argv[1];
    auto source = table_source();
    if (!source) {
        std::fprintf(stderr, "write_final_schema: %s\n", source.error().c_str());
        return 1;
    }
    std::ifstream existing(output, std::ios::binary);
    if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == *source)
        return 0;
    existing.close();
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << *source;
    if (!file) {
        std::fprintf(stderr, "write_final_schema: cannot write %s\n", output.string().c_str());
        return 1;
    }
    return 0;
}
