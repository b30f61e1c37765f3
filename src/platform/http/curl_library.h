#pragma once
// libcurl, loaded by the first HTTP exchange instead of with the program. Linked in, it
// and the libraries it needs (TLS, LDAP, SASL, SSH, RTMP: fourteen in all) were loaded,
// relocated and initialised at every start, a few milliseconds and about 4 MB before the
// first window, for a client that most starts never use.

#include <curl/curl.h>

#include "support/result.h"

namespace tovik::platform::http {

// The libcurl functions the HTTP exchange calls, with libcurl's own signatures.
struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_free) free = nullptr;
};

// Loads libcurl (support::SharedLibrary) and initialises it, once per process; every call
// answers the same table, or the same failure. Any thread.
Result<const CurlLibrary*> curl_library();

}  // namespace tovik::platform::http
