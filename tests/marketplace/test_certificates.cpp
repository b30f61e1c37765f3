/*
 * Builds a throwaway certificate authority and a server certificate in memory and hands both back
 * as PEM text, together with the server's key. One routine makes both certificates: without an
 * issuer it produces a self-signed authority, with one a server certificate. The authority has to
 * exist first, since its name and key go into the server certificate. A step that fails throws,
 * and the owning pointers release what was made so far.
 */
#include "test_certificates.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tovik::testing {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void require_made(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("making a test certificate failed: ") + what);
}

Key make_key() {
    Key key(EVP_EC_gen("P-256"));
    require_made(key != nullptr, "key");
    return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require_made(extension != nullptr, "extension");
    // This adds a copy at the end of the list, so the original is still ours to free.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `subject_key` named `common_name`, signed by `issuer_key`; the issuer's
// name is taken from `issuer`, or from the certificate itself when it signs itself.
Certificate make_certificate(EVP_PKEY* subject_key, const std::string& common_name, X509* issuer,
                             EVP_PKEY* issuer_key, long serial) {
    Certificate certificate(X509_new());
    require_made(certificate != nullptr, "certificate");
    X509* made = certificate.get();
    // The field counts from zero, so 2 means X.509 version 3, which the extensions need.
    X509_set_version(made, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made), serial);
    X509_gmtime_adj(X509_getm_notBefore(made), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made), 24 * 3600);
    X509_set_pubkey(made, subject_key);
    X509_NAME* name = X509_get_subject_name(made);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(made, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : made;
    if (issuer) {
        add_extension(made, signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients that connect by address compare it with this entry, not with the common name.
        add_extension(made, signer, NID_subject_alt_name, "IP:127.0.0.1");
        add_extension(made, signer, NID_ext_key_usage, "serverAuth");
    } else {
        add_extension(made, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(made, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The hash is computed from the certificate's public key, so X509_set_pubkey must have run
        // before this.
        add_extension(made, signer, NID_subject_key_identifier, "hash");
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's size, or 0 on failure.
    require_made(X509_sign(made, issuer_key, EVP_sha256()) > 0, "signature");
    return certificate;
}

std::string pem_text(BIO* bio) {
    char* data = nullptr;
    // The bytes belong to the BIO and have no terminating zero, so they are copied by length into
    // a string before the caller's BIO goes away.
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string certificate_pem(X509* certificate) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    require_made(PEM_write_bio_X509(bio.get(), certificate) == 1, "certificate text");
    return pem_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    // A null cipher writes the key unencrypted, so it can be loaded without a passphrase.
    require_made(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key text");
    return pem_text(bio.get());
}

}  // namespace

TestCertificates make_test_certificates(const std::string& common_name) {
    Key authority_key = make_key();
    Certificate authority = make_certificate(authority_key.get(), common_name, nullptr, authority_key.get(), 1);
    Key server_key = make_key();
    Certificate server = make_certificate(server_key.get(), "127.0.0.1", authority.get(), authority_key.get(), 2);
    // The authority's private key is not handed out and is freed on return, so nothing more can be
    // signed with it.
    return {certificate_pem(authority.get()), certificate_pem(server.get()), key_pem(server_key.get())};
}

}  // namespace tovik::testing
