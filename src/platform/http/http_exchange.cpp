#include "platform/http/http_exchange.h"

#include <memory>

#include "platform/http/curl_library.h"

namespace tovik::platform::http {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    std::string body;
    std::size_t max_body_bytes = 0;
    bool truncate_long_body = false;
    bool body_too_large = false;
    std::vector<std::pair<std::string, std::string>> headers;
    bool head_ended = false;  // the blank line after the headers of the latest status line came
    Clock::time_point deadline;
    bool deadline_passed = false;
};

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->max_body_bytes) {
        if (transfer->truncate_long_body)
            transfer->body.append(data, transfer->max_body_bytes - transfer->body.size());
        transfer->body_too_large = true;
        return 0;  // makes libcurl end the transfer with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

bool is_header_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Keeps "name: value" lines; a status line starts the list again, so only the headers of
// the final answer remain.
std::size_t keep_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear();
        transfer->head_ended = false;
        return bytes;
    }
    if (line == "\r\n" || line == "\n") {
        transfer->head_ended = true;
        return bytes;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return bytes;
    std::string name(line.substr(0, colon));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && is_header_space(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && is_header_space(value.back()))
        value.remove_suffix(1);
    transfer->headers.emplace_back(std::move(name), std::string(value));
    return bytes;
}

// libcurl calls this about once a second and after every read; a non-zero answer aborts.
int watch_deadline(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (Clock::now() >= transfer->deadline) {
        transfer->deadline_passed = true;
        return 1;
    }
    return 0;
}

struct CurlDeleter {
    const CurlLibrary* lib;
    void operator()(CURL* handle) const { lib->easy_cleanup(handle); }
};
struct HeaderListDeleter {
    const CurlLibrary* lib;
    void operator()(curl_slist* list) const { lib->slist_free_all(list); }
};

std::string message_from(const CurlLibrary& lib, CURLcode code, const char* detail) {
    if (detail && *detail)
        return detail;
    return lib.easy_strerror(code);
}

}  // namespace

const std::string* HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name)
            return &value;
    return nullptr;
}

HttpOutcome send_http_request(const HttpRequest& request) {
    auto loaded = curl_library();
    if (!loaded)
        return HttpTransportError{loaded.error(), false, false};
    const CurlLibrary* lib = *loaded;
    std::unique_ptr<CURL, CurlDeleter> handle(lib->easy_init(), CurlDeleter{lib});
    if (!handle)
        return HttpTransportError{"The HTTP client could not be created.", false, false};
    CURL* curl = handle.get();

    Transfer transfer;
    transfer.max_body_bytes = request.max_body_bytes;
    transfer.truncate_long_body = request.long_body == HttpRequest::LongBody::truncate;
    transfer.deadline = Clock::now() + request.timeout;

    std::unique_ptr<curl_slist, HeaderListDeleter> headers(nullptr, HeaderListDeleter{lib});
    for (const auto& [name, value] : request.headers) {
        // "Name:" with nothing after it makes libcurl leave out a header it would add itself.
        std::string line = name;
        line.append(value.empty() ? ":" : ": ").append(value);
        curl_slist* extended = lib->slist_append(headers.get(), line.c_str());
        if (!extended)
            return HttpTransportError{"The HTTP client could not be created.", false, false};
        (void)headers.release();
        headers.reset(extended);
    }
    // An empty "Expect:" stops libcurl from waiting for a 100 Continue before large bodies.
    if (request.method != HttpMethod::Get) {
        curl_slist* extended = lib->slist_append(headers.get(), "Expect:");
        if (extended) {
            (void)headers.release();
            headers.reset(extended);
        }
    }

    char error_detail[CURL_ERROR_SIZE] = {};
    lib->easy_setopt(curl, CURLOPT_ERRORBUFFER, error_detail);
    lib->easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    lib->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) {
        lib->easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
        lib->easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    lib->easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    lib->easy_setopt(curl, CURLOPT_HEADERFUNCTION, keep_header);
    lib->easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (!request.user_agent.empty())
        lib->easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
    std::unique_ptr<curl_slist, HeaderListDeleter> pinned(nullptr, HeaderListDeleter{lib});
    if (!request.pinned_addresses.empty()) {
        // "host:port:address,address": libcurl then connects only to these addresses for
        // that host and port and never asks the resolver, so a name whose answer changes
        // between the caller's check and the connection cannot lead anywhere else.
        CURLU* parts = lib->url();
        char* host = nullptr;
        char* port = nullptr;
        if (parts && lib->url_set(parts, CURLUPART_URL, request.url.c_str(), 0) == CURLUE_OK &&
            lib->url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            lib->url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            std::string entry = std::string(host) + ":" + port + ":";
            for (std::size_t i = 0; i < request.pinned_addresses.size(); ++i) {
                const std::string& address = request.pinned_addresses[i];
                if (i > 0)
                    entry += ",";
                entry += address.find(':') != std::string::npos ? "[" + address + "]" : address;
            }
            pinned.reset(lib->slist_append(nullptr, entry.c_str()));
        }
        lib->free(host);
        lib->free(port);
        lib->url_cleanup(parts);
        if (!pinned)
            return HttpTransportError{"The HTTP client could not be created.", false, false};
        lib->easy_setopt(curl, CURLOPT_RESOLVE, pinned.get());
        // A proxy named by http_proxy, https_proxy or all_proxy would resolve the name
        // again on its side, so a pinned exchange always goes straight to the checked
        // address: an empty proxy turns off every proxy, the environment's included.
        lib->easy_setopt(curl, CURLOPT_PROXY, "");
    }
    // A declared Content-Length above the bound ends the exchange before the body is read,
    // unless the caller asked for a long body to be cut rather than refused.
    if (!transfer.truncate_long_body)
        lib->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
    lib->easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    lib->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_deadline);
    lib->easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (request.method != HttpMethod::Get) {
        lib->easy_setopt(curl, CURLOPT_POST, 1L);
        if (request.method == HttpMethod::Patch)
            lib->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
        lib->easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        lib->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        lib->easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode code = lib->easy_perform(curl);
    // A failure after a final answer's whole head broke off its body; one before it left
    // no answer at all. An interim 1xx head does not count.
    long answered = 0;
    if (transfer.head_ended)
        lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answered);
    const auto answer_status = static_cast<std::uint16_t>(answered >= 200 && answered <= 999 ? answered : 0);
    auto answer_headers = [&] {
        return answer_status != 0 ? std::move(transfer.headers) : std::vector<std::pair<std::string, std::string>>{};
    };
    if (transfer.deadline_passed)
        return HttpDeadlinePassed{answer_status, answer_headers()};
    if (transfer.body_too_large && transfer.truncate_long_body) {
        long status = 0;
        lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return HttpResponse{static_cast<std::uint16_t>(status), std::move(transfer.body), true,
                            std::move(transfer.headers)};
    }
    if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED)
        return HttpTransportError{"The answer was larger than " + std::to_string(request.max_body_bytes) + " bytes.",
                                  false, true, answer_status, answer_headers()};
    if (code != CURLE_OK)
        return HttpTransportError{message_from(*lib, code, error_detail), code == CURLE_OPERATION_TIMEDOUT, false,
                                  answer_status, answer_headers()};
    long status = 0;
    lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<std::uint16_t>(status), std::move(transfer.body), false,
                        std::move(transfer.headers)};
}

}  // namespace tovik::platform::http
