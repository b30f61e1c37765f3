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

#include "json/parse.h"
#include "json/writer.h"
#include "library/portable_packs.h"
#include "library/saved_release.h"
#include "marketplace/signed_release.h"
#include "marketplace/signed_release_maker.h"
#include "support/crypto.h"

namespace {

// A seed the readers refuse would start the fuzzing at their first check only.
template <class R>
bool accepted(const char* what, const R& result) {
    if (!result)
        std::fprintf(stderr, "make_seeds: the %s seed is refused: %s\n", what, result.error().c_str());
    return static_cast<bool>(result);
}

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
    auto other = tovik::json::parse(task);
    if (!accepted("task", other))
        return 1;
    (*other)["name"] = "Watch other prices";
    const std::string other_task = tovik::json::to_text(*other);

    tovik::records::PortablePack pack{std::string(tovik::library::k_pack_format), 1, "Price watch", "Two tasks.",
                                      "Research", {}};
    for (const std::string& member : {task, other_task})
        pack.members.push_back({1, tovik::support::sha256_hex(member), member});

    const std::string pack_text = tovik::library::build_portable_task_pack(pack);
    const bool readable = accepted("release", tovik::library::read_portable_marketplace_task(task)) &&
                          accepted("pack", tovik::library::inspect_portable_pack(pack_text)) &&
                          accepted("signed release",
                                   tovik::marketplace::verify_signed_release_json(maker.download(), maker.trust()));
    bool written = write(folder / "fuzz_task_package" / "release", task) &&
                   write(folder / "fuzz_task_package" / "pack", pack_text) &&
                   write(folder / "fuzz_signed_release" / "download", std::string(1, '\0') + maker.download()) &&
                   write(folder / "fuzz_signed_release" / "payload", "\x01" + task) &&
                   write(folder / "fuzz_signed_release" / "manifest", "\x02" + maker.manifest.dump());
    return written && readable ? 0 : 1;
}
