#pragma once
// Approved marketing material for the marketing tests: a bakery worker with a profile, one
// source with two versions and three confirmed facts (one withdrawn, one stored before its
// structured form existed), a worker without a profile, and a source of another worker.

#include <string_view>

namespace tovik::testing {

inline constexpr std::string_view k_marketing_rows = R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) VALUES
    ('w1', 'Bakery', 'Hillside Bakery bakes sourdough in Leeds', 'active', 'manual', '{}', 1, 1),
    ('w2', 'Florist', '', 'active', 'manual', '{}', 1, 1),
    ('w3', 'Other', 'Other business', 'active', 'manual', '{}', 1, 1);
INSERT INTO marketing_profiles (worker_id, goal, audience, created_at, updated_at) VALUES
    ('w1', 'More office orders', 'Office managers in Leeds', 1, 1),
    ('w2', 'Weddings', 'Couples', 1, 1);
INSERT INTO marketing_sources (id, worker_id, source_type, label, created_at, updated_at) VALUES
    ('s1', 'w1', 'website', 'Our website', 1, 1), ('s9', 'w3', 'website', 'Their website', 1, 1);
INSERT INTO marketing_source_versions (id, source_id, version_number, content, content_hash, provenance_json,
    created_at) VALUES
    ('v1', 's1', 1, 'Hillside Bakery delivers fresh sourdough loaves to offices across Leeds every weekday morning.',
     'h1', '{}', 1),
    ('v2', 's1', 2, 'Hillside Bakery bakes rye bread.', 'h2', '{}', 2),
    ('v9', 's9', 1, 'Their text', 'h9', '{}', 1);
INSERT INTO marketing_confirmed_facts (id, worker_id, statement, version, created_at, revoked_at, confirmed_at,
    structured_json, parser_version, origin) VALUES
    ('f1', 'w1', 'We deliver to local offices.', 2, 20, NULL, 20, '[{"id":"confirmed#f0","snapshotId":"confirmed","evidence":"We deliver to local offices.","subject":"we","subjectTokens":["we"],"relation":"deliver","objectText":"local offic","object":["local","offic"],"polarity":"affirmative","conditions":[],"qualifiers":[],"quantities":[],"scope":"first_party","confirmation":"user_confirmed","version":2}]', 2,
     'user_confirmed'),
    ('f2', 'w1', 'We open on Sundays.', 3, 30, 40, 30, '[]', 2, 'user_confirmed'),
    ('f3', 'w1', 'Our loaves are baked overnight. Thanks!', 1, 10, NULL, NULL, NULL, NULL, NULL),
    ('f4', 'w1', 'We cater for weddings.', 1, 25, NULL, 25, '{"not":"a list"}', 1, 'user_confirmed');
)sql";

}  // namespace tovik::testing
