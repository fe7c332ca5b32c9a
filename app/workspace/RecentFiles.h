// The recent files (the last five opened in a tab, newest first) and the file opened last, both kept as
// bookmarks in the preferences so that files outside every location stay reachable in a later run. Nothing
// here fails towards the caller: a file that cannot be bookmarked stays listed for this run but is not stored.
// Main thread only.
#pragma once

#include "app/platform/BookmarkCodec.h"
#include "app/platform/FilePath.h"
#include "app/platform/Preferences.h"
#include "app/workspace/AccessLedger.h"
#include "app/workspace/WorkspaceChanges.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class RecentFiles final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRecentBookmarksKey = "recentBookmarks";
    static constexpr const char* kLastOpenFileKey = "lastOpenFileURL";
    static constexpr int kMaxRecentFiles = 5;

    RecentFiles(WorkspaceChanges& changes, AccessLedger& access, std::shared_ptr<Preferences> preferences,
                std::shared_ptr<BookmarkCodec> bookmarks, QObject* parent = nullptr);

    const QList<FilePath>& recentFiles() const { return recentFiles_; }

    void addRecent(const FilePath& file);
    void saveRecentFiles();
    void saveLastOpenFile(const FilePath& file);
    // The sidebar's Clear Recents: the list and the stored last open file.
    void clearRecents();
    // Points the recent files at or below `item` to where it now is; `followed(file)` gives that place, or none
    // for a file the move does not touch.
    void follow(const std::function<std::optional<FilePath>(const FilePath&)>& followed);
    // Drops the recent files for which `gone(file)` holds (they went to the Trash) and stores the rest.
    void forget(const std::function<bool(const FilePath&)>& gone);

    // The launch restore: the recent files, each with an access of its own unless a running one covers it.
    void restore();
    // The launch restore's last open file, accessed and its bookmark renewed when stale; none when nothing is
    // stored, it does not resolve, its access is refused or it no longer exists.
    std::optional<FilePath> lastOpenFileToRestore();

signals:
    void recentFilesChanged();

private:
    WorkspaceChanges& changes_;
    AccessLedger& access_;
    std::shared_ptr<Preferences> preferences_;
    std::shared_ptr<BookmarkCodec> bookmarks_;
    QList<FilePath> recentFiles_;
};

}  // namespace ombrel
