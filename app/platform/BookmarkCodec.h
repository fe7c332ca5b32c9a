// Bookmarks: bytes that find a file or folder again in a later run. Ours record the absolute cleaned path and
// the item's device and inode; a bookmark turns stale when another item now lives at that path (an atomic
// save gives a file a new inode). They do not follow renames: a moved item no longer resolves.
#pragma once

#include "app/platform/FilePath.h"

#include <QByteArray>

#include <optional>

namespace ombrel {

struct ResolvedBookmark {
    FilePath path;
    bool isStale = false;
};

class BookmarkCodec {
public:
    virtual ~BookmarkCodec() = default;
    // None when nothing exists at the path.
    virtual std::optional<QByteArray> makeBookmark(const FilePath& path) const = 0;
    // None when the bytes are malformed or nothing exists at the recorded path any more.
    virtual std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& bookmark) const = 0;
};

class InodeBookmarkCodec final : public BookmarkCodec {
public:
    std::optional<QByteArray> makeBookmark(const FilePath& path) const override;
    std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& bookmark) const override;
};

}  // namespace ombrel
