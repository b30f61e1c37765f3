// One executor of the cloud-readiness registry, its locations last.
#include <gtest/gtest.h>

#include "records/workers/execution_host.h"
#include "records/record_cases.h"

namespace tovik::records {
namespace {

TEST(ExecutionHost, WrittenInOrder) {
    // Filled by position, with the list of locations last. The locations are written in the order
    // given here.
    const ExecutionHost browser{"desktop_browser", "Tovik browser", "desktop_app", true,
                                {"local_required", "user_presence_required"}};
    EXPECT_EQ(write_text(browser),
              R"({"id":"desktop_browser","name":"Tovik browser","currentHost":"desktop_app",)"
              R"("currentlyAvailable":true,"supportedLocations":["local_required","user_presence_required"]})");
    // A host without locations gets an empty list, not null, so a reader can go through the list
    // without checking for null first.
    const ExecutionHost cloud{"future_cloud", "Future cloud executor", "unavailable", false, {}};
    EXPECT_TRUE(write_text(cloud).ends_with(R"("currentlyAvailable":false,"supportedLocations":[]})"));
    expect_every_key_written(cloud);
}

}  // namespace
}  // namespace tovik::records
