// Reports that something below a sidebar folder changed, in batches: the first change after a quiet spell opens
// a window of half a second, and when it closes the location gets one batchReady, however many changes it
// saw. A batch says only "look again"; it carries no paths. Main thread only.
#pragma once

#include "app/platform/FilePath.h"

#include <QObject>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <memory>

namespace ombrel {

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
    void batchReady(const QUuid& locationId);

private:
    QStringList ignoredFolders_;
};

}  // namespace ombrel
