/*
 * Connects the command table to the review and import functions. The handlers read their arguments
 * by name, load the trust configuration anew on each call and pass both on, so a changed
 * configuration counts from the next command.
 */
#include "marketplace/signed_downloads/signed_download_commands.h"

#include <algorithm>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "marketplace/signed_downloads/signed_download_import.h"
#include "marketplace/trust_configuration.h"

namespace tovik::marketplace {
namespace {

using Args = ipc::CommandArgs;
using Context = ipc::CommandContext;

// Imports are available only while the trust configuration loads and lists a key that is
// not revoked: without one no signed download can verify, so the pages do not offer it.
Result<nlohmann::json> marketplace_import_availability_command(const Args&, const Context&) {
    // A failed load is not passed on as an error here, unlike in the two commands below: it
    // becomes an answer of false.
    auto trust = load_marketplace_trust_configuration();
    // With one revoked and one usable key the answer is true; with an empty list any_of finds
    // nothing and the answer is false.
    bool available = trust && std::ranges::any_of(trust->keys, [](const records::TrustKey& key) {
        return !key.revoked;
    });
    return nlohmann::json{{"available", available}};
}

Result<nlohmann::json> review_signed_marketplace_download_command(const Args& args, const Context&) {
    std::string signed_json = TRY(args.required<std::string>("signedJson"));
    std::optional<std::string> source_worker_id = TRY(args.optional<std::string>("sourceWorkerId"));
    // Loaded after the arguments, so a missing signedJson is reported before any trouble with the
    // configuration.
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    return review_signed_marketplace_download(signed_json, source_worker_id, trust);
}

Result<nlohmann::json> import_signed_marketplace_download_command(const Args& args, const Context&) {
    SignedImportRequest request;
    request.signed_json = TRY(args.required<std::string>("signedJson"));
    // Both digests come from an earlier review answer, as reviewDigest and release.licenseDigest.
    // They are required, so an import without them stops before the download is looked at.
    request.reviewed_digest = TRY(args.required<std::string>("reviewedDigest"));
    request.accepted_license_digest = TRY(args.required<std::string>("acceptedLicenseDigest"));
    request.source_worker_id = TRY(args.optional<std::string>("sourceWorkerId"));
    request.expected_worker_id = TRY(args.optional<std::string>("expectedWorkerId"));
    records::TrustConfiguration trust = TRY(load_marketplace_trust_configuration());
    return import_signed_marketplace_download(request, trust);
}

}  // namespace

// The strings are the names callers use, so renaming a handler changes nothing for them, while
// changing a string does.
void register_signed_download_commands(ipc::CommandTable& table) {
    table.add("marketplace_import_availability", ipc::Execution::synchronous,
              marketplace_import_availability_command);
    table.add("review_signed_marketplace_download", ipc::Execution::synchronous,
              review_signed_marketplace_download_command);
    table.add("import_signed_marketplace_download", ipc::Execution::synchronous,
              import_signed_marketplace_download_command);
}

}  // namespace tovik::marketplace
