#include "library/portable_packs.h"

#include <set>

#include "records/engine/json_forms.h"
#include "support/crypto.h"

namespace tovik::library {

std::string build_portable_task_pack(const records::PortablePack& pack) { return records::write_text(pack); }

Result<InspectedPack> inspect_portable_pack(std::string_view raw) {
    // Bounded before the parser sees a byte, so an oversized file costs nothing to refuse.
    if (raw.size() > k_pack_file_limit)
        return fail("Choose a pack file of 1 MiB or less.");
    auto pack = records::read_portable_pack(raw);
    if (!pack) {
        // One task's own export is the file a person most likely chose instead: it is named
        // for what it is, not called unreadable.
        if (read_portable_marketplace_task(raw))
            return fail(std::string(k_task_export_message));
        return fail("The pack file is unreadable.");
    }
    if (pack->format != k_pack_format)
        return fail("This pack file uses an unsupported format.");
    if (pack->members.size() < 2 || pack->members.size() > k_pack_most_members)
        return fail("A pack file must hold 2 to 25 tasks.");
    InspectedPack inspected;
    std::set<std::string> fingerprints;
    for (const records::PortablePackMember& member : pack->members) {
        // The recorded fingerprint is compared with the bytes themselves before they are
        // read as a task, so a member that was edited after packing is never interpreted.
        if (member.version == 0 || support::sha256_hex(member.package_json) != member.sha256)
            return fail("An included task differs from its recorded fingerprint or has an invalid version.");
        if (!fingerprints.insert(member.sha256).second)
            return fail("A pack cannot include the same task twice.");
        inspected.tasks.push_back(TRY(read_portable_marketplace_task(member.package_json)));
    }
    inspected.digest = support::sha256_hex(raw);
    inspected.pack = std::move(*pack);
    return inspected;
}

}  // namespace tovik::library
