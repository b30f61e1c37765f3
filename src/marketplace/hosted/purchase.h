#pragma once
// Buying a priced release through the marketplace's test-payment checkout: the same
// reviewed release as a download, a checkout started once per release and price, its
// payment page opened in the system browser, and its state read back on request.

#include <string>

#include "marketplace/hosted/marketplace_client.h"
#include "records/marketplace/marketplace_request_inputs.h"
#include "support/result.h"

namespace tovik::platform::shell {
class LinkOpener;
}

namespace tovik::marketplace::hosted {

// The purchase state word: "unpaid", "creating", "open", "processing", "paid",
// "restricted", "failed" or "expired". With `refresh` the state is only read; otherwise a
// checkout is started (or found again under the same key) and its page opened.
// Blocking; pool threads.
Result<std::string> marketplace_purchase(MarketplaceClient& client, const records::Acquisition& input, bool refresh,
                                         platform::shell::LinkOpener& browser);

}  // namespace tovik::marketplace::hosted
