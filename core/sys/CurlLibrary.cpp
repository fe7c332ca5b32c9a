#include "core/sys/CurlLibrary.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "core/sys/SharedLibrary.h"

namespace ombrel::sys {
namespace {

// The soname of the library the headers belong to (libcurl4 on Debian).
constexpr const char* kLibraryName = "libcurl.so.4";

CurlLibrary load() {
    void* library = openSharedLibrary({kLibraryName}, "libcurl");
    const auto resolve = [library](const char* name, auto& function) {
        resolveSymbol(library, name, "libcurl", function);
    };
    CurlLibrary curl{};
    resolve("curl_global_init", curl.global_init);
    resolve("curl_easy_init", curl.easy_init);
    resolve("curl_easy_cleanup", curl.easy_cleanup);
    resolve("curl_easy_setopt", curl.easy_setopt);
    resolve("curl_easy_perform", curl.easy_perform);
    resolve("curl_easy_getinfo", curl.easy_getinfo);
    resolve("curl_easy_strerror", curl.easy_strerror);
    resolve("curl_slist_append", curl.slist_append);
    resolve("curl_slist_free_all", curl.slist_free_all);
    resolve("curl_url", curl.url);
    resolve("curl_url_cleanup", curl.url_cleanup);
    resolve("curl_url_set", curl.url_set);
    resolve("curl_url_get", curl.url_get);
    resolve("curl_free", curl.free);
    if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl failed to initialise");
    return curl;
}

}  // namespace

const CurlLibrary& CurlLibrary::get() {
    // A failed load is retried on the next call: call_once does not finish when its function throws.
    static CurlLibrary library;
    static std::once_flag once;
    std::call_once(once, [] { library = load(); });
    return library;
}

}  // namespace ombrel::sys
