#pragma once
// The signed release records of the marketplace: the release manifest, the signed
// download envelope, the members of signed packs and pack documents, bundle policies and
// the trust configuration of signing keys. Their readers take stored or downloaded text,
// refuse keys they do not declare and check form only; the verification judges values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/marketplace/marketplace_records.h"
#include "records/engine/record_declaration.h"
#include "support/result.h"

namespace tovik::records {

// One task of a signed pack: the base64 manifest of its own release and its signature.
struct SignedMember {
    std::string manifest;
    std::string signature;
};

// The permission policy of one member of a bundle release.
struct MemberPolicy {
    std::string id;
    std::string digest;
    ReleaseScope scope;
    std::string policy_version;
};

// The permission policy of a bundle release: its own task's scope and one per member.
struct BundlePolicy {
    ReleaseScope direct;
    std::vector<MemberPolicy> members;
};

// What the marketplace signs for one release.
struct ReleaseManifest {
    std::string format;
    std::string distribution;
    std::optional<SandboxPrice> price;
    std::string minimum_app_version;
    std::string release_id;
    std::string package_id;
    uint32_t version = 0;
    std::string digest;          // of the payload text
    std::string license_digest;  // of the license text
    ReleaseScope scope;
    std::optional<BundlePolicy> bundle;
    std::optional<std::vector<SignedMember>> pack;  // an empty list is present
    std::string creator_id;
    std::string policy_version;
    std::string created_at;
    std::string key_id;
};

// A signed download: the manifest and signature in base64, the payload and the license.
struct SignedDownload {
    std::string manifest;
    std::string signature;
    std::string payload;
    std::string license;
};

// One task of a pack document, with the fingerprint of its package text.
struct PortablePackMember {
    uint32_t version = 0;
    std::string sha256;
    std::string package_json;
};

// The pack document: the content of a pack file and the payload of a signed pack.
struct PortablePack {
    std::string format;
    uint32_t version = 0;
    std::string name;
    std::string summary;
    std::string category;
    std::vector<PortablePackMember> members;
};

struct TrustKey {
    std::string id;
    std::string public_key;  // base64url, unpadded
    bool revoked = false;
};

// The signing keys this build trusts.
struct TrustConfiguration {
    uint32_t schema_version = 0;
    std::vector<TrustKey> keys;
};

const RecordSpec& record_spec(std::type_identity<SignedMember>);
const RecordSpec& record_spec(std::type_identity<MemberPolicy>);
const RecordSpec& record_spec(std::type_identity<BundlePolicy>);
const RecordSpec& record_spec(std::type_identity<ReleaseManifest>);
const RecordSpec& record_spec(std::type_identity<SignedDownload>);
const RecordSpec& record_spec(std::type_identity<PortablePackMember>);
const RecordSpec& record_spec(std::type_identity<PortablePack>);
const RecordSpec& record_spec(std::type_identity<TrustKey>);
const RecordSpec& record_spec(std::type_identity<TrustConfiguration>);

// Each reads one whole text (white space may surround the value) and fails with the
// reader's own text, position included.
Result<ReleaseManifest> read_release_manifest(std::string_view text);
Result<SignedDownload> read_signed_download(std::string_view text);
Result<PortablePack> read_portable_pack(std::string_view text);

}  // namespace tovik::records
