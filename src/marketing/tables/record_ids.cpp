#include "marketing/tables/record_ids.h"

#include "store/time_and_ids/ids.h"

namespace tovik::marketing::tables {

// The marketing records share the store's one counter: they write into tables the other
// areas write too (activity events, step runs), with the same prefixes, and a counter of
// their own would make those areas' identifiers again in the same millisecond.
std::string new_marketing_record_id(std::string_view prefix) { return store::new_id(prefix); }

}  // namespace tovik::marketing::tables
