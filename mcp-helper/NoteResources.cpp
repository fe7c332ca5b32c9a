#include "mcp-helper/NoteResources.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/sys/PathUtil.h"
#include "core/sys/PercentEncoding.h"
#include "core/sys/Utf8File.h"

namespace ombrel::mcp {

namespace {

constexpr std::string_view kMimeType = "text/markdown";

void appendResource(std::string& out, const std::string& rootPath, const std::string& vaultName,
                    const IndexedFile& file) {
    out += "{\"name\":";
    appendJsonString(out, file.filename);
    out += ",\"title\":";
    appendJsonString(out, file.filename);
    out += ",\"uri\":";
    appendJsonString(out, noteURI(rootPath, file.path));
    out += ",\"description\":";
    appendJsonString(out, "Note in vault \"" + vaultName + "\" \u2014 relative path " + file.path);
    out += ",\"mimeType\":\"";
    out += kMimeType;
    out += "\"}";
}

// A cursor is the position of the page's first resource in the whole listing.
std::size_t cursorPosition(const Json& params) {
    auto cursor = params.find("cursor");
    if (cursor == params.end() || !cursor->is_string()) return 0;
    const auto& text = cursor->get_ref<const std::string&>();
    std::size_t position = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position);
    return error == std::errc() && end == text.data() + text.size() ? position : 0;
}

struct Listing {
    std::string text;
    bool fitsOnePage = false;
};

// Room beyond the page's resources for its own brackets and cursor and for the response wrapped around it, so
// a full page is never moved to a larger buffer: it is megabytes long.
constexpr std::size_t kFramingRoom = 4096;

// The page beginning at resource `first`. Resources before it are only measured, to learn whether the whole
// listing fits one page; once a page is full and the listing is known to be larger, no further vault is read.
// The rows are formatted as they are read; none is kept.
Listing buildListing(const OpenVaults& vaults, std::size_t first, std::size_t pageBytes) {
    std::string page;
    page.reserve(std::min(pageBytes, kResourcePageBytes) + kFramingRoom);
    page = "{\"resources\":[";
    struct Progress {
        std::size_t pageLength = 0, position = 0, totalBytes = 0, pageUsed = 0;
        std::optional<std::size_t> next;
    } progress;
    auto done = [&] { return progress.next && progress.totalBytes > pageBytes; };
    std::string resource;
    for (std::size_t v = 0; v < vaults.size() && !done(); ++v) {
        const std::string& root = vaults.rootPath(v);
        const std::string vaultName = sys::lastPathComponent(root);
        progress.pageLength = page.size();
        const Progress atVaultStart = progress;
        auto add = [&](IndexedFile&& file) {
            // The rest of the vault is still read: a vault whose read fails anywhere adds nothing.
            if (done()) return true;
            resource.clear();
            appendResource(resource, root, vaultName, file);
            progress.totalBytes += resource.size() + 1;
            if (progress.position >= first && !progress.next) {
                if (progress.pageUsed > 0 && progress.pageUsed + resource.size() + 1 > pageBytes) {
                    progress.next = progress.position;
                } else {
                    if (progress.pageUsed > 0) page += ',';
                    page += resource;
                    progress.pageUsed += resource.size() + 1;
                }
            }
            ++progress.position;
            return true;
        };
        try {
            vaults.index(v).read([&](const VaultStores& s) { s.notes().forEachFile(add); });
        } catch (...) {
            progress = atVaultStart;
            page.resize(progress.pageLength);
        }
    }
    page += ']';
    if (progress.next) page += ",\"nextCursor\":\"" + std::to_string(*progress.next) + "\"";
    page += '}';
    return {std::move(page), progress.totalBytes <= pageBytes};
}

}  // namespace

std::string noteURI(std::string_view rootPath, std::string_view relativePath) {
    return std::string(kNoteURIPrefix) + sys::percentEncodePath(sys::appendingPathComponent(rootPath, relativePath));
}

JsonText listResources(const OpenVaults& vaults, const Json& params, std::size_t pageBytes) {
    std::size_t first = cursorPosition(params);
    Listing listing = buildListing(vaults, first, pageBytes);
    // A listing that fits one page is always answered whole; a cursor does not apply to it.
    if (first != 0 && listing.fitsOnePage) {
        listing = {};
        listing = buildListing(vaults, 0, pageBytes);
    }
    return {std::move(listing.text)};
}

JsonText readResource(const OpenVaults& vaults, const Json& params) {
    auto uriMember = params.find("uri");
    if (uriMember == params.end() || !uriMember->is_string()) throw RpcError::invalidParams("uri must be a string");
    const auto& uri = uriMember->get_ref<const std::string&>();
    if (!uri.starts_with(kNoteURIPrefix))
        throw RpcError::invalidParams("URI must start with ombrel://note/ \u2014 got " + uri);

    std::string_view encoded = std::string_view(uri).substr(kNoteURIPrefix.size());
    std::string path = sys::percentDecode(encoded).value_or(std::string(encoded));
    // A path that is not absolute, or holds a NUL byte, cannot name a file: the URI itself is wrong. A note
    // outside the vaults, missing, or not a readable text file is a resource this server does not have.
    if (!vaults.vaultContaining(path)) {
        const bool malformed = !path.starts_with('/') || path.find('\0') != std::string::npos;
        std::string detail = "Path is not inside any open vault: " + path;
        throw malformed ? RpcError::invalidParams(std::move(detail)) : RpcError::resourceNotFound(std::move(detail));
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw RpcError::resourceNotFound("File does not exist: " + path);

    std::string text;
    try {
        text = sys::readUtf8File(path);
    } catch (const sys::FileReadError& e) {
        using Reason = sys::FileReadError::Reason;
        std::string detail = std::string("Cannot read file: ") + e.what();
        // Only a failure of our own (the system's, or our size limit) is an internal error.
        if (e.reason() == Reason::failed || e.reason() == Reason::tooLarge)
            throw RpcError::internalError(std::move(detail));
        throw RpcError::resourceNotFound(std::move(detail));
    }
    std::string out = "{\"contents\":[{\"uri\":";
    out.reserve(text.size() + uri.size() + 128);
    appendJsonString(out, uri);
    out += ",\"mimeType\":\"";
    out += kMimeType;
    out += "\",\"text\":";
    appendJsonString(out, text);
    out += "}]}";
    return {std::move(out)};
}

}  // namespace ombrel::mcp
