#include "core/tools/PageFetchGuard.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/sys/CurlLibrary.h"
#include "core/sys/HostAddress.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

namespace ombrel::tools::PageFetchGuard {

namespace {

using CurlURL = std::unique_ptr<CURLU, void (*)(CURLU*)>;

// One part of a parsed URL; none when the URL does not have it.
std::optional<std::string> urlPart(const sys::CurlLibrary& curl, CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl.url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
    std::string value(raw);
    curl.free(raw);
    return value;
}

}  // namespace

std::optional<std::string> validatedURL(std::string_view text) {
    const std::string trimmed(text::trimWhitespaceAndNewlines(text));
    if (trimmed.empty() || trimmed.size() > kMaxURLBytes || trimmed.find('\0') != std::string::npos)
        return std::nullopt;
    // The scheme as written: "HTTPS" is not "https".
    const auto colon = trimmed.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string_view scheme = std::string_view(trimmed).substr(0, colon);
    if (scheme != "http" && scheme != "https") return std::nullopt;

    const sys::CurlLibrary& curl = sys::CurlLibrary::get();
    CurlURL url(curl.url(), curl.url_cleanup);
    if (!url || curl.url_set(url.get(), CURLUPART_URL, trimmed.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (urlPart(curl, url.get(), CURLUPART_USER) || urlPart(curl, url.get(), CURLUPART_PASSWORD)) return std::nullopt;
    const auto host = urlPart(curl, url.get(), CURLUPART_HOST);
    if (!host || host->empty() || sys::isInternalHost(*host)) return std::nullopt;
    return trimmed;
}

std::optional<std::size_t> cutAtCharacters(std::string_view text, std::size_t count) {
    if (text.size() <= count) return std::nullopt;  // never more characters than bytes
    for (std::size_t prefix = std::max<std::size_t>(count * 8, 4096);; prefix *= 2) {
        const std::string_view part = text.substr(0, std::min(prefix, text.size()));
        const auto bounds = sys::graphemeBoundaries(part);
        // A boundary before the prefix's end is a boundary of the whole text as well.
        if (bounds.size() > count + 1) return bounds[count];
        if (part.size() == text.size()) return std::nullopt;
    }
}

}  // namespace ombrel::tools::PageFetchGuard
