// The libcurl functions the fetchers use, loaded when first needed rather than linked: libcurl pulls some
// thirty libraries into a process, and ParvaneMCP's start-up, which never fetches, should not load them.
#pragma once

#include <curl/curl.h>

namespace ombrel::sys {

struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    decltype(&::curl_easy_perform) easy_perform;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;

    // Loads libcurl and runs its global initialisation once per process. Throws std::runtime_error when the
    // library or one of its functions cannot be found.
    static const CurlLibrary& get();
};

}  // namespace ombrel::sys
