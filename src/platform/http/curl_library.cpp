/*
 * Opens libcurl at run time and looks up by name each function the HTTP exchange calls. The first
 * symbol that cannot be found ends the load with its error. curl_library hands load to
 * loaded_once, and callers reach libcurl through the table it answers.
 */
#include "platform/http/curl_library.h"

#include "support/shared_library.h"

namespace tovik::platform::http {

namespace {

Result<CurlLibrary> load() {
    auto library = TRY(support::SharedLibrary::open("libcurl.so.4"));
    CurlLibrary curl;
    // Kept out of the table, since only this load calls it.
    decltype(&::curl_global_init) global_init = nullptr;
    TRY(library.resolve("curl_global_init", global_init));
    TRY(library.resolve("curl_easy_init", curl.easy_init));
    TRY(library.resolve("curl_easy_setopt", curl.easy_setopt));
    TRY(library.resolve("curl_easy_perform", curl.easy_perform));
    TRY(library.resolve("curl_easy_getinfo", curl.easy_getinfo));
    TRY(library.resolve("curl_easy_cleanup", curl.easy_cleanup));
    TRY(library.resolve("curl_easy_strerror", curl.easy_strerror));
    TRY(library.resolve("curl_slist_append", curl.slist_append));
    TRY(library.resolve("curl_slist_free_all", curl.slist_free_all));
    TRY(library.resolve("curl_url", curl.url));
    TRY(library.resolve("curl_url_set", curl.url_set));
    TRY(library.resolve("curl_url_get", curl.url_get));
    TRY(library.resolve("curl_url_cleanup", curl.url_cleanup));
    TRY(library.resolve("curl_free", curl.free));
    // Comes after the lookups, so that easy_strerror is already set when a failure needs its text.
    if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return fail(std::string("libcurl could not be initialised: ").append(curl.easy_strerror(code)));
    return curl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() { return support::loaded_once<CurlLibrary, load>(); }

}  // namespace tovik::platform::http
