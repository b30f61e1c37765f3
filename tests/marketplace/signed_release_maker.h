#pragma once
// Signed marketplace releases made in the tests: a fresh Ed25519 key, the trust document
// that lists it, and a signed download over a small browser task whose manifest fields
// a test may change before signing.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/marketplace/release_records.h"
#include "store/sqlite/database.h"

namespace tovik::marketplace::testing {

class SignedReleaseMaker {
public:
    SignedReleaseMaker();
    ~SignedReleaseMaker();
    SignedReleaseMaker(const SignedReleaseMaker&) = delete;
    SignedReleaseMaker& operator=(const SignedReleaseMaker&) = delete;

    // The trust configuration listing this key as "test-key".
    records::TrustConfiguration trust(bool revoked = false) const;

    // The task package text: one open_page action on https://example.com.
    std::string payload = default_payload();
    std::string license = "Use it for your own research.";
    // The manifest before signing; digest and licenseDigest are filled in by `download`
    // unless a test set them.
    nlohmann::json manifest;

    // The signed download text over `manifest`, `payload` and `license`.
    std::string download() const;
    // Signs `bytes` with this key (base64).
    std::string sign(const std::string& bytes) const;

    static std::string default_payload();

    // Records this release as downloaded ("hosted:pkg1", version 1) and installed as
    // `worker_id`, as an import leaves it.
    void install_as(store::Database& db, const std::string& worker_id) const;

private:
    void* m_key = nullptr;  // EVP_PKEY
    std::string m_public_key;  // base64url
};

}  // namespace tovik::marketplace::testing
