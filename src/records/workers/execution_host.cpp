/*
 * Maps one executor to and from JSON with a single shared table, which the environment catalog
 * also depends on for its executor list.
 */
#include "records/workers/execution_host.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ExecutionHost>) {
    using R = ExecutionHost;
    // Renaming a key here changes the JSON of the whole catalog too. An executor that serves no
    // location still has to carry `supportedLocations`, as an empty list.
    static const RecordSpec spec = make_record_spec("ExecutionHost",
                                                    {
                                                        required<&R::id>("id"),
                                                        required<&R::name>("name"),
                                                        required<&R::current_host>("currentHost"),
                                                        required<&R::currently_available>("currentlyAvailable"),
                                                        required<&R::supported_locations>("supportedLocations"),
                                                    });
    return spec;
}

}  // namespace tovik::records
