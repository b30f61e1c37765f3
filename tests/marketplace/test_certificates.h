#pragma once
// Certificates made at test time for the TLS stand-in: a certificate authority of its own
// and a server certificate it signed for the address 127.0.0.1, so no test depends on
// committed keys or on the system's trust store.

#include <string>

namespace tovik::testing {

struct TestCertificates {
    std::string authority_pem;  // the authority's certificate, for the client to trust
    std::string server_pem;     // the server's certificate, signed by the authority
    std::string server_key_pem; // the server's private key
};

// A fresh authority and server certificate (P-256 keys, valid from an hour ago for a day).
// `common_name` names the authority, so two sets can be told apart in a failure.
TestCertificates make_test_certificates(const std::string& common_name);

}  // namespace tovik::testing
