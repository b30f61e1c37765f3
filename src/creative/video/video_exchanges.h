#pragma once
// The HTTP exchanges of video generation with Google: the billable submission, sorted
// into accepted, refused or cannot-be-told; answer bodies read within a byte limit; and
// the download of a finished video from Google's file service only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http_exchange.h"
#include "support/result.h"

namespace tovik::creative {

// The hosts a finished video may come from. The first address is on the API host; a
// redirect may lead to a host under the API domain or the user-content domain.
struct GoogleFileHosts {
    std::string api_host = "generativelanguage.googleapis.com";
    std::string api_domain = "googleapis.com";
    std::string user_content_domain = "googleusercontent.com";
};

// The most of an error answer that is read, whoever asked.
inline constexpr std::size_t k_video_error_answer_limit = 65'536;

struct VideoReference {
    std::string mime_type;
    std::string bytes;
};

std::string build_video_interaction_request(std::string_view prompt, const VideoReference* reference,
                                            std::string_view aspect_ratio, std::string_view resolution,
                                            int duration_seconds);

enum class SubmissionOutcome { accepted, refused, cannot_be_told };

struct VideoSubmission {
    SubmissionOutcome outcome = SubmissionOutcome::cannot_be_told;
    std::string interaction_id;  // accepted
    std::string advice;          // refused
};

// 1 to 2,048 letters, digits and "-._=~", and not "." or "..".
bool is_valid_interaction_id(std::string_view id);

// Sends the one billable request (45 seconds, no redirects). Never fails: what cannot be
// told is an outcome of its own. Blocks; any thread but the main one.
VideoSubmission submit_video_interaction(std::string_view base_address, std::string_view api_key, std::string body);

// An answer whose head arrived whole: its status and headers, and its body unless the
// body broke off first (`body_cut_short`: the connection dropped or the time limit passed
// while it was read), in which case `response` holds no body.
struct VideoAnswer {
    platform::http::HttpResponse response;
    bool body_cut_short = false;
};

// The answer an exchange brought, the head of one whose body broke off included. None when
// no answer arrived, and none when the body ran past the request's bound, which the caller
// tells by the outcome's `body_too_large`.
std::optional<VideoAnswer> video_answer(platform::http::HttpOutcome outcome);

// The body of an answer whose status the caller has examined, within `limit` bytes:
// refused by its declared length before anything else ("The video response exceeds
// Tovik’s size limit."), then "The video response was interrupted." for a body that broke
// off, then refused by the bytes that came.
Result<std::string> read_video_response_body(const VideoAnswer& answer, std::size_t limit);

// Fetches a finished video (at most 100 MiB), sending the key only to the API host and
// following at most three redirects within Google's hosts. Fails with one of its
// download sentences. Blocks; any thread but the main one.
Result<std::string> download_google_video(std::string_view address, std::string_view api_key,
                                          const GoogleFileHosts& hosts = {});

}  // namespace tovik::creative
