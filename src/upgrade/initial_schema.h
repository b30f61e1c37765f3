#pragma once
// The first step of the upgrade list: one batch that creates the engine, settings,
// library and marketplace tables in their fixed order.

#include <string>

namespace tovik::upgrade {

// The batch text: 33 "CREATE TABLE IF NOT EXISTS" statements, each followed by its
// indexes and triggers, and the back-fill of library installations.
std::string initial_schema_batch();

}  // namespace tovik::upgrade
