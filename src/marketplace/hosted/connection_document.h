#pragma once
// The compiled-in marketplace connection document: which service this build talks to,
// read and checked once, and the connection identity that names everything kept for that
// service. Nothing at run time can change it.

#include <optional>
#include <string>
#include <string_view>

#include "records/marketplace/client_records.h"
#include "support/result.h"

namespace tovik::marketplace::hosted {

// The document this build carries: no connection.
inline constexpr std::string_view k_compiled_connection_document = "{\"schemaVersion\":1,\"connection\":null}\n";

inline constexpr std::string_view k_marketplace_unavailable = "Marketplace accounts are not available in this build yet.";

// Reads and checks a connection document. Result: the checked connection, none when the
// document configures no connection, or the sentence of the first failing check.
Result<std::optional<records::ConnectionConfig>> read_connection_document(std::string_view document);

// The compact JSON of the seven connection fields in their fixed order, `audience` null
// when absent.
std::string write_connection_config_json(const records::ConnectionConfig& config);

// The lower-case hexadecimal SHA-256 of write_connection_config_json: 64 digits.
std::string connection_identity(const records::ConnectionConfig& config);

}  // namespace tovik::marketplace::hosted
