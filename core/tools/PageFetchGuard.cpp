#include "core/tools/PageFetchGuard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/sys/CurlLibrary.h"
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

bool inRange(std::uint32_t address, std::uint32_t network, int prefixBits) {
    const std::uint32_t mask = prefixBits == 0 ? 0 : ~std::uint32_t{0} << (32 - prefixBits);
    return (address & mask) == (network & mask);
}

bool isInternalIPv4(std::uint32_t a) {
    return inRange(a, 0x00000000, 8) ||   // "this network": 0.0.0.0 reaches this machine
           inRange(a, 0x0A000000, 8) ||   // 10/8
           inRange(a, 0x64400000, 10) ||  // 100.64/10, carrier-grade NAT
           inRange(a, 0x7F000000, 8) ||   // loopback
           inRange(a, 0xA9FE0000, 16) ||  // link-local
           inRange(a, 0xAC100000, 12) ||  // 172.16/12
           inRange(a, 0xC0000000, 24) ||  // 192.0.0/24, protocol assignments
           inRange(a, 0xC0A80000, 16) ||  // 192.168/16
           inRange(a, 0xC6120000, 15) ||  // 198.18/15, benchmarking
           inRange(a, 0xE0000000, 4) ||   // multicast
           inRange(a, 0xF0000000, 4);     // 240/4, reserved, with the broadcast address
}

std::uint32_t ipv4At(const std::uint8_t* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

bool allZero(const std::uint8_t* from, const std::uint8_t* to) {
    return std::all_of(from, to, [](std::uint8_t x) { return x == 0; });
}

// An IPv6 address that reaches this machine or a private network itself, or through an IPv4 address it
// carries: IPv4-compatible (::a.b.c.d) and IPv4-mapped (::ffff:a.b.c.d) forms, NAT64 (64:ff9b::/96) and 6to4
// (2002::/16).
bool isInternalIPv6(const std::uint8_t* b) {
    if ((b[0] & 0xFE) == 0xFC) return true;                  // unique local fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // link-local fe80::/10
    if (b[0] == 0xFF) return true;                           // multicast ff00::/8
    if (allZero(b, b + 12)) return isInternalIPv4(ipv4At(b + 12));  // ::, ::1 and ::a.b.c.d
    if (allZero(b, b + 10) && b[10] == 0xFF && b[11] == 0xFF) return isInternalIPv4(ipv4At(b + 12));
    static constexpr std::uint8_t kNat64[12] = {0x00, 0x64, 0xFF, 0x9B};
    if (std::equal(b, b + 12, kNat64)) return isInternalIPv4(ipv4At(b + 12));
    if (b[0] == 0x20 && b[1] == 0x02) return isInternalIPv4(ipv4At(b + 2));
    return false;
}

// This machine, a private network, a link-local, multicast or broadcast address, written as a name or an
// address literal. Names are not resolved: the outside reader makes the connection.
bool isInternalHost(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (const auto zone = host.find('%'); zone != std::string::npos) host.resize(zone);
    const std::string name = text::lowercased(host);
    std::string_view bare(name);
    if (bare.ends_with('.')) bare.remove_suffix(1);
    // The names a stock hosts file gives this machine, beside the reserved top-level name.
    if (bare == "localhost" || bare.ends_with(".localhost") || bare == "localhost.localdomain" ||
        bare == "ip6-localhost" || bare == "ip6-loopback")
        return true;

    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return isInternalIPv4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return isInternalIPv6(v6.s6_addr);
    return false;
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
    if (!host || host->empty() || isInternalHost(*host)) return std::nullopt;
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
