#pragma once
// A creator's saved submission requests: their canonical JSON text, the input's JSON
// form, reading a request back with its newest revision, and the receipt the service
// answers, compared with the request before it is saved. None of these opens a
// connection or a transaction; the caller's connection is used as it is.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/marketplace/marketplace_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::creator {

// Compact JSON with the keys of every object in ascending byte order; every submission
// digest is taken over it and every stored JSON column holds it. Fails with "The
// submission could not be prepared." for a value that has no JSON text.
Result<std::string> canonical_json_bytes(const nlohmann::json& value);

// The input as JSON: `priceMinor` only when present, `remotePackageId` null when absent.
nlohmann::json submission_input_to_json(const records::SubmissionInput& input);

// The SHA-256 hex of "tovik-submission:<connection>:<account>:<package>:<version>": every
// preparation of one local version by one account on one connection shares it.
std::string submission_request_key(std::string_view connection_id, std::string_view account_id,
                                   const records::SubmissionInput& input);

// {requestKey, input, request, contentDigest, response, createdAt, completedAt}: the
// current contents (of the newest revision, else of the row) with the row's receipt and
// times; none when no row has the key.
Result<std::optional<nlohmann::json>> load_saved_submission(store::Database& connection,
                                                            std::string_view request_key);

// The saved submission without `request` and with `name`, the `name` of the package
// text it carries (null when there is none to read).
Result<std::optional<nlohmann::json>> load_saved_submission_summary(store::Database& connection,
                                                                    std::string_view request_key);

// Stores the receipt; a later save replaces it and keeps the first completion time.
Result<> save_submission_receipt(store::Database& connection, std::string_view request_key,
                                 const nlohmann::json& receipt);

// Whether the receipt is the release that `request` (sent for `input` by `account_id`)
// creates: identity, price, creator, version, package and licence digests and status.
Result<> check_submission_receipt(std::string_view account_id, const records::SubmissionInput& input,
                                  const nlohmann::json& request, const nlohmann::json& receipt);

}  // namespace tovik::marketplace::creator
