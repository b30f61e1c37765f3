#pragma once
// The marketing tables that approved marketing material lives in: each worker's marketing
// profile, its sources with their numbered versions, and the facts the user confirmed.
// Created at their place in the upgrade list; the rest of the marketing tables come with
// the marketing work that writes them.

#include <span>
#include <string_view>

#include "store/sqlite/schema_steps.h"

namespace tovik::marketing {

// marketing_profiles, marketing_sources (with idx_marketing_sources_worker),
// marketing_source_versions and marketing_confirmed_facts (with
// idx_marketing_confirmed_facts_worker), each made only when missing.
std::string_view marketing_grounding_tables_ddl();

// The columns later added to those tables, in the order they were added: the profile's
// brand context, then the confirmed facts' revocation, confirmation, structured form,
// parser version and origin. A table made by the batch above gets them at once.
std::span<const store::ColumnAddition> marketing_grounding_added_columns();

}  // namespace tovik::marketing
