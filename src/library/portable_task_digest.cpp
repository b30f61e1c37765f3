/*
 * Hashes the serialized text, so a serializer change that alters that text alters the digest.
 */
#include "library/portable_task_digest.h"

#include "support/crypto.h"

namespace tovik::library {

std::string portable_task_digest(const records::PortableMarketplaceTask& task) {
    return support::sha256_hex(records::serialize_portable_marketplace_task(task));
}

}  // namespace tovik::library
