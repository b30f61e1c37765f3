/*
 * Sets the accepted JSON form of signed releases, pack documents and signing keys, and reads three
 * of them from text. A download is opened in stages: read_signed_download yields the envelope, its
 * manifest string is decoded from base64 and passed to read_release_manifest, and the payload of a
 * signed pack goes to read_portable_pack. The specs here refuse undeclared keys, so adding a key
 * to a written record makes readers that still hold the old list fail. A successful read says
 * nothing about signatures or digests.
 */
#include "records/marketplace/release_records.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

// The manifest stays base64 text here, so reading a pack's member list does not check the form of
// the manifests inside it; each needs its own decoding and read.
const RecordSpec& record_spec(std::type_identity<SignedMember>) {
    using R = SignedMember;
    static const RecordSpec spec = make_record_spec(
        "SignedMember",
        {
            required<&R::manifest>("manifest"),
            required<&R::signature>("signature"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<MemberPolicy>) {
    using R = MemberPolicy;
    static const RecordSpec spec = make_record_spec(
        "MemberPolicy",
        {
            required<&R::id>("id"),
            required<&R::digest>("digest"),
            required<&R::scope>("scope"),
            required<&R::policy_version>("policyVersion"),
        },
        UnknownKeys::refuse);
    return spec;
}

// A bundle without members must still say so with an empty list, since leaving the key out fails
// the read.
const RecordSpec& record_spec(std::type_identity<BundlePolicy>) {
    using R = BundlePolicy;
    static const RecordSpec spec = make_record_spec(
        "BundlePolicy",
        {
            required<&R::direct>("direct"),
            required<&R::members>("members"),
        },
        UnknownKeys::refuse);
    return spec;
}

// For pack, empty means that the optional holds nothing, not that its list has no entries: with no
// value the key is left out, while a present list of zero members is written as an empty array.
// Keep the two apart, or a rewritten manifest no longer matches the text that was signed.
const RecordSpec& record_spec(std::type_identity<ReleaseManifest>) {
    using R = ReleaseManifest;
    // The manifest writer leaves absent optional members out rather than writing null.
    static const RecordSpec spec = make_record_spec(
        "ReleaseManifest",
        {
            required<&R::format>("format"),
            required<&R::distribution>("distribution"),
            optional<&R::price>("price").omit_when_empty(),
            required<&R::minimum_app_version>("minimumAppVersion"),
            required<&R::release_id>("releaseId"),
            required<&R::package_id>("packageId"),
            required<&R::version>("version"),
            required<&R::digest>("digest"),
            required<&R::license_digest>("licenseDigest"),
            required<&R::scope>("scope"),
            optional<&R::bundle>("bundle").omit_when_empty(),
            optional<&R::pack>("pack").omit_when_empty(),
            required<&R::creator_id>("creatorId"),
            required<&R::policy_version>("policyVersion"),
            required<&R::created_at>("createdAt"),
            required<&R::key_id>("keyId"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<SignedDownload>) {
    using R = SignedDownload;
    static const RecordSpec spec = make_record_spec(
        "SignedDownload",
        {
            required<&R::manifest>("manifest"),
            required<&R::signature>("signature"),
            required<&R::payload>("payload"),
            required<&R::license>("license"),
        },
        UnknownKeys::refuse);
    return spec;
}

// The package travels as a string inside the JSON, with its quotes escaped, so its exact text
// survives for comparison with sha256. Nesting it as an object would lose its spacing and could
// change the fingerprint.
const RecordSpec& record_spec(std::type_identity<PortablePackMember>) {
    using R = PortablePackMember;
    static const RecordSpec spec = make_record_spec(
        "PortablePackMember",
        {
            required<&R::version>("version"),
            required<&R::sha256>("sha256"),
            required<&R::package_json>("packageJson"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<PortablePack>) {
    using R = PortablePack;
    static const RecordSpec spec = make_record_spec(
        "PortablePack",
        {
            required<&R::format>("format"),
            required<&R::version>("version"),
            required<&R::name>("name"),
            required<&R::summary>("summary"),
            required<&R::category>("category"),
            required<&R::members>("members"),
        },
        UnknownKeys::refuse);
    return spec;
}

// Since revoked is required, an entry that omits it fails to read instead of falling back to the
// field's initial false and passing as a key still in force.
const RecordSpec& record_spec(std::type_identity<TrustKey>) {
    using R = TrustKey;
    static const RecordSpec spec = make_record_spec(
        "TrustKey",
        {
            required<&R::id>("id"),
            required<&R::public_key>("publicKey"),
            required<&R::revoked>("revoked"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<TrustConfiguration>) {
    using R = TrustConfiguration;
    static const RecordSpec spec = make_record_spec(
        "TrustConfiguration",
        {
            required<&R::schema_version>("schemaVersion"),
            required<&R::keys>("keys"),
        },
        UnknownKeys::refuse);
    return spec;
}

// Expects the decoded JSON. The base64 string from SignedDownload or SignedMember is not JSON and
// gives a failed Result.
Result<ReleaseManifest> read_release_manifest(std::string_view text) {
    return read_from_text<ReleaseManifest>(text);
}

Result<SignedDownload> read_signed_download(std::string_view text) {
    return read_from_text<SignedDownload>(text);
}

// Each member's package_json comes back as unread text, so a pack can read well while a package
// inside it is malformed.
Result<PortablePack> read_portable_pack(std::string_view text) {
    return read_from_text<PortablePack>(text);
}

}  // namespace tovik::records
