/*
 * Keeps a short list of files in memory and mirrors it, as bookmarks, in the preferences. Changes
 * to the list run inside a WorkspaceChanges batch and mark its field; the notifier set in the
 * constructor turns that into recentFilesChanged. The file opened last is stored under a key of
 * its own, apart from the list.
 */
#include "app/workspace/RecentFiles.h"

#include <QFileInfo>

namespace ombrel {

// `changes` and `access` are kept by reference, so both must outlive this object.
RecentFiles::RecentFiles(WorkspaceChanges& changes, AccessLedger& access, std::shared_ptr<Preferences> preferences,
                         std::shared_ptr<BookmarkCodec> bookmarks, QObject* parent)
    : QObject(parent),
      changes_(changes),
      access_(access),
      preferences_(std::move(preferences)),
      bookmarks_(std::move(bookmarks)) {
    changes_.setNotifier(WorkspaceField::recentFiles, [this] { emit recentFilesChanged(); });
}

void RecentFiles::addRecent(const FilePath& file) {
    WorkspaceChanges::Batch batch(changes_);
    // Removed before it is prepended, so a file is listed once: adding B to [A, B, C] gives [B, A,
    // C].
    recentFiles_.removeAll(file);
    recentFiles_.prepend(file);
    // A sixth file pushes out the last one, the least recently added.
    if (recentFiles_.size() > kMaxRecentFiles) recentFiles_.resize(kMaxRecentFiles);
    changes_.mark(WorkspaceField::recentFiles);
    saveRecentFiles();
}

void RecentFiles::saveRecentFiles() {
    QList<QByteArray> stored;
    for (const FilePath& file : std::as_const(recentFiles_)) {
        if (auto bookmark = bookmarks_->makeBookmark(file)) stored.append(*bookmark);
    }
    preferences_->setBytesList(kRecentBookmarksKey, stored);
}

void RecentFiles::saveLastOpenFile(const FilePath& file) {
    // When no bookmark can be made, the one stored before stays.
    if (auto bookmark = bookmarks_->makeBookmark(file)) preferences_->setBytes(kLastOpenFileKey, *bookmark);
}

void RecentFiles::clearRecents() {
    WorkspaceChanges::Batch batch(changes_);
    // An empty list is not marked as changed, but the stored entries are still cleared below.
    if (!recentFiles_.isEmpty()) {
        recentFiles_.clear();
        changes_.mark(WorkspaceField::recentFiles);
    }
    preferences_->remove(kLastOpenFileKey);
    saveRecentFiles();
}

void RecentFiles::follow(const std::function<std::optional<FilePath>(const FilePath&)>& followed) {
    WorkspaceChanges::Batch batch(changes_);
    bool moved = false;
    // Paths are replaced in place, so the order of the list stays.
    for (FilePath& recent : recentFiles_) {
        if (auto now = followed(recent)) {
            recent = *now;
            moved = true;
        }
    }
    if (!moved) return;
    changes_.mark(WorkspaceField::recentFiles);
    saveRecentFiles();
}

void RecentFiles::forget(const std::function<bool(const FilePath&)>& gone) {
    WorkspaceChanges::Batch batch(changes_);
    // removeIf returns how many it dropped; with none gone, nothing is marked or stored.
    if (recentFiles_.removeIf(gone) == 0) return;
    changes_.mark(WorkspaceField::recentFiles);
    saveRecentFiles();
}

void RecentFiles::restore() {
    WorkspaceChanges::Batch batch(changes_);
    const auto stored = preferences_->bytesList(kRecentBookmarksKey);
    if (!stored) return;
    QList<FilePath> files;
    bool saveAgain = false;
    for (const QByteArray& bookmark : *stored) {
        const auto resolved = bookmarks_->resolveBookmark(bookmark);
        if (!resolved) {
            saveAgain = true;
            continue;
        }
        if (resolved->isStale) saveAgain = true;
        // A file inside a location is covered by the location's access; a refused one is listed all the same.
        if (!access_.isCoveredByAccess(resolved->path)) access_.start(resolved->path);
        files.append(resolved->path);
    }
    changes_.assign(recentFiles_, files, WorkspaceField::recentFiles);
    // Stores the list again when a bookmark was stale or did not resolve: with five stored and one
    // unresolved, the remaining four are bookmarked anew.
    if (saveAgain || files.size() < stored->size()) saveRecentFiles();
}

std::optional<FilePath> RecentFiles::lastOpenFileToRestore() {
    const auto stored = preferences_->bytes(kLastOpenFileKey);
    if (!stored) return std::nullopt;
    const auto resolved = bookmarks_->resolveBookmark(*stored);
    if (!resolved) return std::nullopt;
    const FilePath& file = resolved->path;
    // Unlike in restore, a refused access ends the attempt; a new one is started only when no
    // running access covers the file.
    if (!access_.isCoveredByAccess(file) && !access_.start(file)) return std::nullopt;
    if (resolved->isStale) {
        // If renewal fails, the stale bookmark stays stored and the file can still be returned.
        if (auto renewed = bookmarks_->makeBookmark(file)) preferences_->setBytes(kLastOpenFileKey, *renewed);
    }
    if (!QFileInfo::exists(file.path())) return std::nullopt;
    return file;
}

}  // namespace ombrel
