#pragma once
// The waits that an activation must refuse with the sentence their run would fail with, and
// those it must let through, shared by saving a task as active and by enabling it.

#include <string>
#include <vector>

namespace tovik::workers::testing {

struct WaitStartCase {
    const char* name;
    std::string settings;  // of a step labelled "Later"
    std::string expected;  // empty: the activation passes
};

inline std::vector<WaitStartCase> wait_start_cases() {
    return {
        {"a time already past", R"({"waitMode":"date_time","dateTime":"2001-01-01T09:00","timezone":"Europe/Berlin"})",
         "Later could not start: Choose a time in the future"},
        {"a local time skipped when the clocks go forward",
         R"({"waitMode":"date_time","dateTime":"2030-03-31T02:30","timezone":"Europe/Berlin"})",
         "Later could not start: That local time is ambiguous or does not exist"},
        {"a text that is not a date", R"({"waitMode":"date_time","dateTime":"next tuesday"})",
         "Later could not start: Choose a readable date and time"},
        {"a fraction of minutes", R"({"waitMode":"duration","durationMinutes":1.5})",
         "Later could not start: Choose a whole number of minutes to wait."},
        {"a future time", R"({"waitMode":"date_time","dateTime":"2099-06-01T09:00:00+02:00"})", ""},
        {"the default hour", "{}", ""},
    };
}

}  // namespace tovik::workers::testing
