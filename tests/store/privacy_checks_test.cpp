#include <gtest/gtest.h>

#include "store/text_checks/privacy_checks.h"

namespace tovik::store {
namespace {

TEST(IsSensitiveFieldKey, FoldsToLettersAndDigits) {
    struct Case {
        const char* key;
        bool sensitive;
    } const cases[] = {
        {"api_key", true},           {"API-Key", true},          {"refreshToken", true},
        {"token", true},             {"tokens", false},          {"clientSecret", true},
        {"userPassword", true},      {"browser_profile_id", true}, {"browserProfileId", true},
        {"screenshot.path", true},   {"sessionId", true},        {"session_id_hint", false},
        {"candidate career", true},  {"renderedResumeHtml", true}, {"url", false},
        {"title", false},            {"filePathHint", false},    {"credentials", true},
        {"accessToken", true},       {"refresh_token", true},    {"tokenCount", false},
        {"apiKeyRef", true},         {"profileId", false},       {"path", false},
        {"filePath", true},          {"local_path", true},       {"selectedEntryIds", true},
        {"careerEntries", true},     {"entries", false},         {"-_. ", false},
        {"résumé_content", false},   {"resume_content", true},   {"Candidate-Profile ID", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(is_sensitive_field_key(c.key), c.sensitive);
    }
}

TEST(MatchesPrivacyPattern, LocalReferencesAndCredentials) {
    struct Case {
        const char* text;
        bool matches;
    } const cases[] = {
        {"saved in /Users/ana/file.txt", true},
        {"https://example.com/Users/ana", false},
        {"C:\\Users\\ana", true},
        {"see c:/data", true},
        {"abc:/data", false},
        {"~/notes.txt", true},
        {"~ana/notes.txt", true},
        {"a~/notes.txt", false},
        {"%APPDATA%\\Tovik", true},
        {"%appdata%/tovik", true},
        {"$HOME/x", true},
        {"${HOME}/x", true},
        {"file:///etc/passwd", true},
        {"\\\\server\\share", true},
        {"path=/home/ana", true},
        {"(/Volumes/disk)", true},
        {"\u201c/private/tmp\u201d", true},
        {"word\u00a0/home/ana", true},
        {"Authorization: Bearer abc.def", true},
        {"ends with bearer", false},
        {"unbearer token", false},
        {"password=hunter2", true},
        {"password: hunter2", false},
        {"APIKEY=1", true},
        {"access_token=1", true},
        {"-----BEGIN RSA PRIVATE KEY-----", true},
        {"-----BEGIN PRIVATE KEY-----", true},
        {"key sk-abc", true},
        {"task-abc", false},
        {"AIzaSyExample", true},
        {"ghp_0123", true},
        {"github_pat_0123", true},
        {"xoxb-123", true},
        {"xoxp-123", true},
        {"xoxa-123", false},
        {"plain words only", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(matches_privacy_pattern(c.text), c.matches);
    }
}

}  // namespace
}  // namespace tovik::store
