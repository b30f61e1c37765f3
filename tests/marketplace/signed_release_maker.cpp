/*
 * Builds a signed marketplace release in memory and can store it as an installed one. The
 * constructor makes a key pair and a default manifest; a test may then change `manifest`,
 * `payload` or `license`, and `download` reads them as they stand when it is called. `download`
 * completes the manifest with digests, signs its exact text and wraps it with the payload and
 * license, while `trust` hands out the public half of the same key under the id the manifest
 * names. Changes therefore have to be made before `download` or `install_as` runs.
 */
#include "marketplace/signed_release_maker.h"

#include <openssl/evp.h>

#include "records/marketplace/portable_task.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "store/sqlite/statement.h"

namespace tovik::marketplace::testing {

SignedReleaseMaker::SignedReleaseMaker() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    m_key = key;
    // An Ed25519 public key is 32 raw bytes. `length` goes in as the buffer's capacity and comes
    // back as the number of bytes written.
    std::string raw(32, '\0');
    size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length);
    m_public_key = support::encode_base64url(raw);
    // digest and licenseDigest are left out here, because a test may still replace the payload or
    // license. "keyId" has to equal the id that `trust` lists, or the signature has no key to be
    // checked against.
    manifest = {{"format", "tovik-release-v1"},
                {"distribution", "free"},
                {"minimumAppVersion", "0.1.0"},
                {"releaseId", "rel1"},
                {"packageId", "pkg1"},
                {"version", 1},
                {"scope", {{"websites", {"https://example.com"}}, {"capabilities", {"website.read"}}}},
                {"creatorId", "creator1"},
                {"policyVersion", "tovik-package-v1"},
                {"createdAt", "2026-01-01T00:00:00Z"},
                {"keyId", "test-key"}};
}

SignedReleaseMaker::~SignedReleaseMaker() { EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key)); }

// A revoked key stays in the list with its flag set, so a verifier can tell it from a key it has
// never seen.
records::TrustConfiguration SignedReleaseMaker::trust(bool revoked) const {
    return records::TrustConfiguration{1, {records::TrustKey{"test-key", m_public_key, revoked}}};
}

std::string SignedReleaseMaker::sign(const std::string& bytes) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so the digest type is null and the whole message goes through one
    // EVP_DigestSign call instead of incremental updates. The signature is 64 bytes.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(m_key));
    std::string signature(64, '\0');
    size_t length = signature.size();
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(context);
    return support::encode_base64(signature);
}

std::string SignedReleaseMaker::download() const {
    // Works on a copy, so the digests filled in here never stick to `manifest`, and a later call
    // computes them again from the current payload and license.
    nlohmann::json signed_manifest = manifest;
    if (!signed_manifest.contains("digest"))
        signed_manifest["digest"] = support::sha256_hex(payload);
    if (!signed_manifest.contains("licenseDigest"))
        signed_manifest["licenseDigest"] = support::sha256_hex(license);
    // The text is dumped once, and the same bytes are both signed and encoded, since the signature
    // covers this exact text and not the JSON value.
    std::string manifest_text = signed_manifest.dump();
    nlohmann::json envelope = {{"manifest", support::encode_base64(manifest_text)},
                               {"signature", sign(manifest_text)},
                               {"payload", payload},
                               {"license", license}};
    return envelope.dump();
}

std::string SignedReleaseMaker::default_payload() {
    records::PortableMarketplaceTask task;
    task.schema_version = 1;
    task.name = "Watch prices";
    task.purpose = "Reads the price page.";
    task.category = "Research";
    task.steps.push_back(records::PortableMarketplaceStep{
        "open", 0, "open_page", "Open prices", nlohmann::json{{"url", "https://example.com/prices"}}, true});
    task.plan.worker_id = "portable";
    records::ResponsibilityPlanStep shown;
    shown.id = "visit";
    shown.display_type = "search_collect";
    shown.title = "Open the price page";
    shown.description = "Opens the price page.";
    shown.configuration_summary = "example.com";
    shown.configuration = nlohmann::json::object();
    shown.enabled = true;
    shown.approval_policy = "automatic";
    // Refers to the step with id "open" above. This link is what shows the enabled action in the
    // task plan.
    shown.worker_step_ids = {"open"};
    task.plan.steps.push_back(std::move(shown));
    return records::serialize_portable_marketplace_task(task);
}

void SignedReleaseMaker::install_as(store::Database& db, const std::string& worker_id) const {
    // Made once so that the receipt's signed text and its review digest describe the same bytes.
    // The rows use the fixed id hosted:pkg1 and version 1, whatever the manifest says.
    const std::string signed_json = download();
    auto sql = [&db](const char* text, const auto&... args) {
        store::Statement statement = MUST(db.prepare(text));
        MUST(statement.bind_all(args...));
        MUST(statement.run());
    };
    sql("INSERT INTO task_marketplace_packages (id, version, visibility, category, name, summary, author, "
        "package_json, created_at, updated_at) VALUES ('hosted:pkg1', 1, 'downloaded', 'Research', 'Watch', "
        "'Reads', 'Marketplace creator', ?1, 1, 1)",
        payload);
    sql("INSERT INTO task_marketplace_signed_receipts (package_id, package_version, signed_json, review_digest, "
        "accepted_license_digest, imported_at, imported_worker_id) VALUES ('hosted:pkg1', 1, ?1, ?2, ?3, 1, ?4)",
        signed_json, support::sha256_hex(signed_json), support::sha256_hex(license), worker_id);
    // The reviewed digest here is that of the payload, unlike the receipt's review digest, which
    // covers the whole signed download.
    sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, reviewed_digest, "
        "installed_at) VALUES (?1, 'hosted:pkg1', 1, ?2, 5000)",
        worker_id, support::sha256_hex(payload));
}

}  // namespace tovik::marketplace::testing
