// Rules of the editor's text view that need no view: the wiki link under a click, and the Markdown that pasted
// image files become. Pure functions, safe on any thread; positions count UTF-16 code units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::editing::TextViewRules {

struct WikiLinkTarget {
    std::u16string target;                 // spaces and tabs trimmed, line breaks kept
    std::optional<std::u16string> heading;  // after "#", trimmed the same way; none when the link names none
    friend bool operator==(const WikiLinkTarget&, const WikiLinkTarget&) = default;
};

// The first wiki link ("[[target#heading|alias]]", heading and alias optional; no "^" in the target) found within
// 200 units either side of `index` whose range holds `index`. None when there is no such link or `index` lies
// outside the text.
std::optional<WikiLinkTarget> wikiLinkAt(std::u16string_view text, int32_t index);

// Whether the path's lower-cased extension is png, jpg, jpeg, gif, webp, svg, tiff, tif, bmp or heic.
bool isImagePath(std::u16string_view path);

// "![](" + the percent-encoded path + ")" for every image among `filePaths`, in their order, joined with line
// feeds. Other files are dropped; none when no image is left. Paths stay absolute.
std::optional<std::u16string> imageLinks(const std::vector<std::u16string>& filePaths);

// The image link for pasted plain text that, trimmed of white space and line breaks, is an absolute path ("/"
// first, no line feed) with an image extension; none otherwise (the text is then pasted as it is, untrimmed).
std::optional<std::u16string> imageLinkForPastedText(std::u16string_view plainText);

}  // namespace ombrel::editing::TextViewRules
