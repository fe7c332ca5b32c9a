// Local images in rendered notes. The preview and the PDF page are loaded from strings, so a note's images
// are pointed at the "parvane-file" scheme, whose handler reads the file and answers with its type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrel::markdown {

// The HTML with every double-quoted img src that names a local file rewritten to
// "parvane-file://localhost" + the percent-encoded absolute path. `noteFile` is the note's path, none for an
// untitled note (whose relative sources then stay). UTF-8.
std::string rewriteImageSources(std::string_view html, std::optional<std::string_view> noteFile);

// The absolute path an image source names, or none when it stays as written: web and data sources, and
// relative sources of an untitled note. A file:// prefix is dropped, escapes are decoded, and a relative
// path is joined to the note's folder as it is ("../" stays).
std::optional<std::string> resolveImagePath(std::string_view source, std::optional<std::string_view> noteFile);

// Lower-case file extension to MIME type for the image formats the handler names.
const std::unordered_map<std::string, std::string>& imageMimeTypes();
// The MIME type for a file path by its extension, any case; "application/octet-stream" for others.
std::string mimeTypeForPath(std::string_view path);

}  // namespace ombrel::markdown
