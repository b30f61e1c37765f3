#pragma once
// The settings of a page collection, as a collecting step stores them and its form shows
// them: the job title words of an employer board, how long to wait for results, which
// page elements show that the page is ready, that it has no results, and which card
// around a link holds its surrounding text, and the page a reading step expects. The page
// bridge waits with them and the steps area lists them in its step type table.

#include "records/workers/step_setting.h"

namespace tovik::browser {

// The words a job title must hold when an employer board is read; blank keeps every title.
inline constexpr records::StepSetting lever_job_role{
    .key = "leverJobRole",
    .label = "Words in the job title",
    .help = "Check every opening on this employer board. Leave blank to include all titles.",
};
inline constexpr records::StepSetting collection_timeout_ms{
    .key = "collectionTimeoutMs",
    .label = "Wait for results (milliseconds)",
    .kind = records::SettingKind::number,
    .minimum = 0,
    .maximum = 15000,
    .default_value = "5000",
    .advanced = true,
};
inline constexpr records::StepSetting ready_selector{
    .key = "readySelector",
    .label = "Page-ready element (CSS selector)",
    .size_limit = 2000,
    .advanced = true,
};
inline constexpr records::StepSetting empty_state_selector{
    .key = "emptyStateSelector",
    .label = "No-results message (CSS selector)",
    .size_limit = 2000,
    .advanced = true,
};
inline constexpr records::StepSetting capture_context{
    .key = "captureContext",
    .label = "Collect surrounding text for each link",
    .kind = records::SettingKind::toggle,
    .default_value = "false",
    .advanced = true,
};
inline constexpr records::StepSetting context_selector{
    .key = "contextSelector",
    .label = "Surrounding card (CSS selector)",
    .size_limit = 2000,
    .advanced = true,
};
// The page a reading step expects to read, and whether its fragment (a hash-routed view)
// must match too: a reading step whose page shows another address stops.
inline constexpr records::StepSetting expected_page_url{
    .key = "expectedPageUrl",
    .kind = records::SettingKind::url,
};
inline constexpr records::StepSetting match_source_fragment{
    .key = "matchSourceFragment",
    .kind = records::SettingKind::toggle,
};

}  // namespace tovik::browser
