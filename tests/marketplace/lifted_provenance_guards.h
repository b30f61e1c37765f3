#pragma once
// Drops the store's guards on signed installations and receipts, as a store edited outside
// the program could have none, so a test can show that the checks made when a signed task
// is read refuse such a store all the same.

namespace tovik::marketplace::testing {

inline constexpr const char* k_lift_provenance_guards =
    "DROP TRIGGER marketplace_signed_installation_immutable;"
    "DROP TRIGGER marketplace_signed_installation_retained;"
    "DROP TRIGGER marketplace_signed_receipt_immutable;"
    "DROP TRIGGER marketplace_signed_receipt_retained;";

}  // namespace tovik::marketplace::testing
