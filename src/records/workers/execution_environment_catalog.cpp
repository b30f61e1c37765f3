/*
 * Gives the location registry its JSON form through two tables, one for a single location and one
 * for the whole catalog. The catalog's location list relies on the first table, and its executor
 * list relies on the table declared for `ExecutionHost`. Both tables are built on first use and
 * live until the program ends, so the references handed out stay valid between calls.
 */
#include "records/workers/execution_environment_catalog.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ExecutionLocation>) {
    using R = ExecutionLocation;
    // The `false` initializers of the three flags do not stand in for missing keys: a location
    // without `currentlyAvailable` fails to read.
    static const RecordSpec spec = make_record_spec("ExecutionLocation",
                                                    {
                                                        required<&R::id>("id"),
                                                        required<&R::name>("name"),
                                                        required<&R::description>("description"),
                                                        required<&R::theoretically_supported>("theoreticallySupported"),
                                                        required<&R::currently_available>("currentlyAvailable"),
                                                        required<&R::requires_user_presence>("requiresUserPresence"),
                                                        required<&R::current_release_behavior>("currentReleaseBehavior"),
                                                    });
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ExecutionEnvironmentCatalog>) {
    using R = ExecutionEnvironmentCatalog;
    // Connection types and the two contracts are held as raw JSON, so this table asks only that
    // their keys are present and does not describe what is inside them.
    static const RecordSpec spec = make_record_spec("ExecutionEnvironmentCatalog",
                                                    {
                                                        required<&R::execution_locations>("executionLocations"),
                                                        required<&R::executors>("executors"),
                                                        required<&R::connection_types>("connectionTypes"),
                                                        required<&R::scheduler_contract>("schedulerContract"),
                                                        required<&R::handoff_contract>("handoffContract"),
                                                        required<&R::safety_invariants>("safetyInvariants"),
                                                    });
    return spec;
}

}  // namespace tovik::records
