#include "platform/http/curl_library.h"

#include <dlfcn.h>

#include <string>
#include <string_view>

namespace tovik::platform::http {

namespace {

constexpr const char* library_name = "libcurl.so.4";

std::string load_failure(std::string_view reason) {
    std::string text = "The HTTP library ";
    text.append(library_name).append(" could not be loaded: ").append(reason).append(".");
    return text;
}

template <typename Function>
void resolve(void* library, const char* name, Function& function, std::string& missing) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr && missing.empty())
        missing = name;
}

Result<CurlLibrary> load() {
    void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        return fail(load_failure(reason ? reason : "unknown reason"));
    }
    CurlLibrary curl;
    std::string missing;
    decltype(&::curl_global_init) global_init = nullptr;
    resolve(library, "curl_global_init", global_init, missing);
    resolve(library, "curl_easy_init", curl.easy_init, missing);
    resolve(library, "curl_easy_setopt", curl.easy_setopt, missing);
    resolve(library, "curl_easy_perform", curl.easy_perform, missing);
    resolve(library, "curl_easy_getinfo", curl.easy_getinfo, missing);
    resolve(library, "curl_easy_cleanup", curl.easy_cleanup, missing);
    resolve(library, "curl_easy_strerror", curl.easy_strerror, missing);
    resolve(library, "curl_slist_append", curl.slist_append, missing);
    resolve(library, "curl_slist_free_all", curl.slist_free_all, missing);
    resolve(library, "curl_url", curl.url, missing);
    resolve(library, "curl_url_set", curl.url_set, missing);
    resolve(library, "curl_url_get", curl.url_get, missing);
    resolve(library, "curl_url_cleanup", curl.url_cleanup, missing);
    resolve(library, "curl_free", curl.free, missing);
    // The library stays loaded for the life of the process, as a linked one would.
    if (!missing.empty())
        return fail(load_failure("it has no " + missing));
    if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return fail(load_failure(curl.easy_strerror(code)));
    return curl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
    static const Result<CurlLibrary> loaded = load();
    if (!loaded)
        return fail(loaded.error());
    return &*loaded;
}

}  // namespace tovik::platform::http
