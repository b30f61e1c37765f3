/*
 * Maps a provider kind to its base address; a process-wide test origin can replace scheme and host
 * while the version path is kept.
 */
#include "ai/provider_addresses.h"

#include <mutex>

namespace tovik::ai {

namespace {

std::mutex g_origin_mutex;
std::optional<std::string> g_test_origin;  // guarded by g_origin_mutex

}  // namespace

std::string provider_base_address(std::string_view provider_kind) {
    // A kind other than the two named here falls through to the OpenAI address.
    std::string_view address = provider_kind == "anthropic" ? k_anthropic_base_url
                               : provider_kind == "google"  ? k_google_base_url
                                                            : k_openai_base_url;
    std::lock_guard lock(g_origin_mutex);
    if (!g_test_origin)
        return std::string(address);
    // The version path: everything after the host of the public address.
    const std::size_t path = address.find('/', address.find("//") + 2);
    return *g_test_origin + std::string(address.substr(path));
}

void install_provider_origin_for_tests(std::optional<std::string> origin) {
    std::lock_guard lock(g_origin_mutex);
    g_test_origin = std::move(origin);
}

}  // namespace tovik::ai
