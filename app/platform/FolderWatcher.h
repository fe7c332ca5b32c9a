// Reports that something below a sidebar folder changed, in batches: the first change after a quiet spell opens
// a window of half a second, and when it closes the location gets one batchReady, however many changes it
// saw. A batch carries the paths that changed, so that the trees and the index need look only there, or
// "everything" when the watcher cannot say (its event queue overflowed, it fell back to polling, the root itself
// moved, went or came back, or too many paths changed at once). Main thread only.
#pragma once

#include "app/platform/FilePath.h"

#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <memory>

namespace ombrel {

// What changed below a location in one batch.
struct FolderChanges {
    // More paths than this in one batch and the batch says "everything": looking at the whole tree is then
    // cheaper than following each path.
    static constexpr qsizetype kMaxPaths = 10000;

    bool everything = false;
    // Paths relative to the location's root, "/"-separated: each entry that was created, changed, removed or
    // renamed (both names), or the folder itself for a change to a folder. Empty when `everything` is set.
    QSet<QString> paths;

    static FolderChanges all() { return FolderChanges{true, {}}; }
    bool isEmpty() const { return !everything && paths.isEmpty(); }
    void add(const QString& relativePath);
    void merge(const FolderChanges& other);
    friend bool operator==(const FolderChanges&, const FolderChanges&) = default;
};

class FolderWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kBatchWindow{500};

    // The desktop's implementation.
    static std::unique_ptr<FolderWatcher> create();

    // Starts reporting changes made from now on below `root` (symbolically linked subfolders are not
    // followed). Watching an id again replaces its earlier root.
    virtual void watch(const QUuid& locationId, const FilePath& root) = 0;
    // Stops reporting for the location; a batch still being gathered for it is dropped.
    virtual void unwatch(const QUuid& locationId) = 0;
    virtual void unwatchAll() = 0;

    // Folders whose changes are never reported, nor anything below them: the owner's own data folders, whose
    // writes would otherwise look like changes to a location that contains them. Applies to watches started later.
    void setIgnoredFolders(QStringList folders) { ignoredFolders_ = std::move(folders); }
    const QStringList& ignoredFolders() const { return ignoredFolders_; }

signals:
    void batchReady(const QUuid& locationId, const ombrel::FolderChanges& changes);

private:
    QStringList ignoredFolders_;
};

}  // namespace ombrel

Q_DECLARE_METATYPE(ombrel::FolderChanges)
