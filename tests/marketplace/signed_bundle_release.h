#pragma once
// A signed bundle release made in the tests: a parent that calls the one task it carries,
// signed with the member policy of that task as the marketplace signs it.

#include <string>

#include <nlohmann/json.hpp>

#include "library/package_test_support.h"
#include "marketplace/signed_release_maker.h"
#include "workers/packages/package_portability.h"
#include "workers/packages/task_permissions.h"

namespace tovik::marketplace::testing {

inline nlohmann::json scope_json(const records::ReleaseScope& scope) {
    return {{"websites", scope.websites}, {"capabilities", scope.capabilities}};
}

// Sets the maker's payload and manifest to the bundle and answers its signed download.
inline std::string signed_bundle(SignedReleaseMaker& maker) {
    records::PortableMarketplaceTask bundle = library::testing::bundle_of({library::testing::reusable_package()});
    const records::PortableMarketplaceTask& child = bundle.children[0];
    maker.payload = records::serialize_portable_marketplace_task(bundle);
    maker.manifest["scope"] = scope_json(workers::derive_release_scope(bundle));
    maker.manifest["policyVersion"] = workers::package_format_tag(bundle);
    maker.manifest["bundle"] = {
        {"direct", scope_json(workers::derive_release_scope(bundle))},
        {"members", {{{"id", "child-1"},
                      {"digest", library::portable_task_digest(child)},
                      {"scope", scope_json(workers::derive_release_scope(child))},
                      {"policyVersion", workers::package_format_tag(child)}}}}};
    return maker.download();
}

}  // namespace tovik::marketplace::testing
