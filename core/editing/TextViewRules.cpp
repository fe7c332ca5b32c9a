/*
 * Finds the wiki link under a text position and turns image file paths into Markdown image links.
 * The link lookup cuts a window around the position, hands it to the note's link reader, and maps
 * the ranges it gets back to the whole text. Dropped files and pasted text meet in the same
 * extension test and the same link builder, so both give the same Markdown for a path. No state is
 * kept between calls, and results own their strings.
 */
#include "core/editing/TextViewRules.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <array>

#include "core/editing/IcuText.h"
#include "core/editing/PathNames.h"
#include "core/parse/WikiLinks.h"
#include "core/sys/PercentEncoding.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

namespace ombrel::editing::TextViewRules {

namespace {

// Bounds the work of a click whatever the text's length. A link cut by the window's edge is not
// seen whole: for index 500 in a long text the window is [300, 700).
constexpr int32_t kWindow = 200;

std::u16string trimmedOfSpacesAndTabs(std::u16string_view s) {
    auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return std::u16string(s);
}

bool isValidUtf16(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A lead and its trail are stepped over together, so any surrogate the next test meets is
        // unpaired: D83D DE00 passes, DE00 D83D fails at its first unit.
        if (U16_IS_LEAD(s[i]) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) ++i;
        else if (U16_IS_SURROGATE(s[i])) return false;
    }
    return true;
}

// The path percent-encoded as a URI path; a path that cannot be encoded (an unpaired surrogate) is used as it is.
std::u16string encodedPath(std::u16string_view path) {
    if (!isValidUtf16(path)) return std::u16string(path);
    return sys::utf8ToUtf16(sys::percentEncodePath(sys::utf16ToUtf8(path)));
}

std::u16string imageLink(std::u16string_view path) { return u"![](" + encodedPath(path) + u")"; }

// Returns a view into `s`, valid only as long as the caller's text. Steps by code point, so a
// surrogate pair is tested whole.
std::u16string_view trimmedOfWhitespaceAndNewlines(std::u16string_view s) {
    auto codePointBefore = [&](std::size_t end) {
        UChar32 c;
        auto i = static_cast<int32_t>(end);
        U16_PREV(s.data(), 0, i, c);
        return std::pair{c, static_cast<std::size_t>(i)};
    };
    std::size_t start = 0;
    while (start < s.size()) {
        UChar32 c;
        auto next = static_cast<int32_t>(start);
        U16_NEXT(s.data(), next, static_cast<int32_t>(s.size()), c);
        if (!text::isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
        start = static_cast<std::size_t>(next);
    }
    std::size_t end = s.size();
    // Stopping at `start` leaves an empty view for all-blank text and keeps U16_PREV from reading
    // before the first unit.
    while (end > start) {
        auto [c, prev] = codePointBefore(end);
        if (!text::isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
        end = prev;
    }
    return s.substr(start, end - start);
}

}  // namespace

std::optional<WikiLinkTarget> wikiLinkAt(std::u16string_view text, int32_t index) {
    const int32_t len = textLength(text);
    if (index < 0 || index >= len) return std::nullopt;
    int32_t from = std::max(index - kWindow, 0), to = std::min(index + kWindow, len);
    const std::u16string_view window = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    for (const WikiLink& link : noteWikiLinks(window)) {
        // Link ranges count from the window's start: with `from` 300, a link at [190, 210) covers
        // 490 to 509.
        if (!(from + link.whole.start <= index && index < from + link.whole.end)) continue;
        auto part = [&](MatchRange r) {
            return window.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.end - r.start));
        };
        WikiLinkTarget out{trimmedOfSpacesAndTabs(part(link.target)), std::nullopt};
        // A blank target or alias names nothing: the preview shows such a link as text and the index stores none,
        // so a click on it opens nothing either.
        if (out.target.empty() || (link.alias && trimmedOfSpacesAndTabs(part(*link.alias)).empty())) return std::nullopt;
        // A heading of blanks stays as an empty string and does not reject the link.
        if (link.heading) out.heading = trimmedOfSpacesAndTabs(part(*link.heading));
        return out;
    }
    return std::nullopt;
}

bool isImagePath(std::u16string_view path) {
    static constexpr std::array<std::u16string_view, 10> kImageExtensions = {
        u"png", u"jpg", u"jpeg", u"gif", u"webp", u"svg", u"tiff", u"tif", u"bmp", u"heic"};
    std::u16string extension(pathExtension(path));
    // Folds ASCII letters only, which is enough because the list is plain ASCII.
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) != kImageExtensions.end();
}

std::optional<std::u16string> imageLinks(const std::vector<std::u16string>& filePaths) {
    std::optional<std::u16string> out;
    for (const std::u16string& path : filePaths) {
        if (!isImagePath(path)) continue;
        // `out` is engaged by the first image, so line feeds fall only between links.
        if (out) *out += u'\n';
        else out.emplace();
        *out += imageLink(path);
    }
    return out;
}

std::optional<std::u16string> imageLinkForPastedText(std::u16string_view plainText) {
    std::u16string_view path = trimmedOfWhitespaceAndNewlines(plainText);
    // Tested after trimming, so a line feed at the end of the copied path does no harm:
    // "/a/b.PNG\n" still becomes a link.
    if (!path.starts_with(u'/') || path.find(u'\n') != std::u16string_view::npos || !isImagePath(path))
        return std::nullopt;
    return imageLink(path);
}

}  // namespace ombrel::editing::TextViewRules
