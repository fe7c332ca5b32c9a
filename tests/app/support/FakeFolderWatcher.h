// A folder watcher driven by hand: it remembers what is watched and delivers batches when a test says so.
#pragma once

#include "app/platform/FolderWatcher.h"

#include <QMap>

namespace ombrel::test {

class FakeFolderWatcher final : public FolderWatcher {
public:
    QMap<QUuid, FilePath> watched;

    void watch(const QUuid& locationId, const FilePath& root) override { watched.insert(locationId, root); }
    void unwatch(const QUuid& locationId) override { watched.remove(locationId); }
    void unwatchAll() override { watched.clear(); }

    // What the real watcher does when a location's window closes; nothing for a location not watched.
    void deliverBatch(const QUuid& locationId, const FolderChanges& changes = FolderChanges::all()) {
        if (watched.contains(locationId)) emit batchReady(locationId, changes);
    }
};

}  // namespace ombrel::test
