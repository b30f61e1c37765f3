#pragma once
// The store's own tables: the activity log, the application settings and the record of
// applied migrations. The upgrade list places each in its initial schema batch.

#include <string_view>

namespace tovik::store {

// activity_events with idx_activity_events_created.
std::string_view activity_events_ddl();
// app_settings.
std::string_view app_settings_ddl();
// tovik_schema_migrations.
std::string_view schema_migrations_ddl();

}  // namespace tovik::store
