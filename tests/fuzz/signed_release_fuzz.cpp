// Signed release verification (marketplace downloads and stored releases). The first byte
// picks what the rest is: a whole download text, checked as it arrives (nearly always
// refused at the envelope or the signature); or the task payload, or the manifest, of a
// download that this driver signs with its own trusted key, so the checks behind the
// signature (digests, identities, the task inside) see the fuzzed bytes too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "marketplace/signed_release.h"
#include "marketplace/signed_release_maker.h"
#include "support/text.h"

namespace {

using tovik::marketplace::testing::SignedReleaseMaker;

SignedReleaseMaker& maker() {
    static SignedReleaseMaker instance;
    return instance;
}

void verify(const std::string& text) {
    const tovik::records::TrustConfiguration trust = maker().trust();
    (void)tovik::marketplace::verify_signed_release_download(text, trust);
    if (auto release = tovik::marketplace::verify_signed_release_json(text, trust)) {
        (void)tovik::marketplace::signed_release_worker_step_types(*release, std::nullopt);
        (void)tovik::marketplace::signed_release_worker_step_types(*release, std::string("child-1"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    SignedReleaseMaker& signer = maker();
    switch (data[0] % 3) {
    case 0:
        verify(rest);
        break;
    case 1: {
        // The signer writes its envelope with the JSON library, which takes only UTF-8.
        if (!tovik::support::is_valid_utf8(rest))
            return 0;
        const std::string kept = signer.payload;
        signer.payload = rest;
        verify(signer.download());
        signer.payload = kept;
        break;
    }
    default: {
        auto manifest = tovik::json::parse(rest);
        if (!manifest || !manifest->is_object())
            return 0;
        const nlohmann::json kept = signer.manifest;
        signer.manifest = *manifest;
        verify(signer.download());
        signer.manifest = kept;
        break;
    }
    }
    return 0;
}
