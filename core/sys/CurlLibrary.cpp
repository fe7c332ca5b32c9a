#include "core/sys/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace ombrel::sys {
namespace {

// The soname of the library the headers belong to (libcurl4 on Debian).
constexpr const char* kLibraryName = "libcurl.so.4";

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) throw std::runtime_error(std::string("libcurl has no ") + name);
}

CurlLibrary load() {
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);  // kept open for the life of the process
    if (!library) {
        const char* reason = ::dlerror();
        throw std::runtime_error(std::string("cannot load libcurl: ") + (reason ? reason : kLibraryName));
    }
    CurlLibrary curl{};
    resolve(library, "curl_global_init", curl.global_init);
    resolve(library, "curl_easy_init", curl.easy_init);
    resolve(library, "curl_easy_cleanup", curl.easy_cleanup);
    resolve(library, "curl_easy_setopt", curl.easy_setopt);
    resolve(library, "curl_easy_perform", curl.easy_perform);
    resolve(library, "curl_easy_getinfo", curl.easy_getinfo);
    resolve(library, "curl_easy_strerror", curl.easy_strerror);
    resolve(library, "curl_slist_append", curl.slist_append);
    resolve(library, "curl_slist_free_all", curl.slist_free_all);
    resolve(library, "curl_url", curl.url);
    resolve(library, "curl_url_cleanup", curl.url_cleanup);
    resolve(library, "curl_url_set", curl.url_set);
    resolve(library, "curl_url_get", curl.url_get);
    resolve(library, "curl_free", curl.free);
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
