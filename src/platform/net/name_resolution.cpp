/*
 * Asks getaddrinfo for a host's IPv4 and IPv6 addresses and turns its linked list into numeric
 * texts without repeats, while a unique_ptr frees the list on every way out.
 */
#include "platform/net/name_resolution.h"

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace tovik::platform::net {

namespace {

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

Result<std::vector<std::string>> resolve_host_addresses(std::string_view host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list each address once per type (stream, datagram,
    // raw).
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string name(host);
    std::string service = std::to_string(port);
    int code = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
    if (code != 0)
        return fail(gai_strerror(code));
    // Owned only from here, since a failed call leaves no list to free.
    std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    std::vector<std::string> addresses;
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (entry->ai_family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        else if (entry->ai_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        // An entry of another family, or one that cannot be written as text, is skipped, so a
        // success can still carry an empty list.
        if (!raw || !inet_ntop(entry->ai_family, raw, text, sizeof text))
            continue;
        std::string address(text);
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(std::move(address));
    }
    return addresses;
}

}  // namespace tovik::platform::net
