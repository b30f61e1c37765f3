// Writes the seeds that only the program's own writers can make well: a saved release and
// a pack document for the task readers, and for the signed release driver a download, a
// task payload and a manifest, each behind the byte that picks the driver's mode. Made
// afresh by tools/fuzz.sh, so the seeds follow the formats as they change.
//
//   make_seeds FOLDER   writes FOLDER/fuzz_task_package/... and FOLDER/fuzz_signed_release/...

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "library/portable_packs.h"
#include "marketplace/signed_release_maker.h"
#include "support/crypto.h"

namespace {

bool write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    tovik::marketplace::testing::SignedReleaseMaker maker;
    const std::string task = maker.payload;
    // A second task for the pack: a pack refuses the same task twice.
    nlohmann::json other = nlohmann::json::parse(task);
    other["name"] = "Watch other prices";
    const std::string other_task = other.dump();

    tovik::records::PortablePack pack{std::string(tovik::library::k_pack_format), 1, "Price watch", "Two tasks.",
                                      "Research", {}};
    for (const std::string& member : {task, other_task})
        pack.members.push_back({1, tovik::support::sha256_hex(member), member});

    bool written = write(folder / "fuzz_task_package" / "release", task) &&
                   write(folder / "fuzz_task_package" / "pack", tovik::library::build_portable_task_pack(pack)) &&
                   write(folder / "fuzz_signed_release" / "download", std::string(1, '\0') + maker.download()) &&
                   write(folder / "fuzz_signed_release" / "payload", "\x01" + task) &&
                   write(folder / "fuzz_signed_release" / "manifest", "\x02" + maker.manifest.dump());
    return written ? 0 : 1;
}
