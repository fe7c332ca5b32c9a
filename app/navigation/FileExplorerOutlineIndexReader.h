// What the sidebar outline reads from the vault indexes: the tag list of TAGS and the notes' smart categories.
// The reads run on a worker thread of their own, one after another, so that an index busy with a pass never
// holds up the window; each result is posted back to the thread the reader lives on and announced there.
//
// Only the latest tag read is announced: one asked for meanwhile supersedes it. Categories are kept per vault
// and read again when the vault's revision moves, or when told that categories were written without a pass;
// until the new read lands, the vault keeps what it had. A vault whose read fails contributes no tags and shows
// no categories; nothing is reported.
#pragma once

#include "app/navigation/FileExplorerOutlineRowBuilder.h"
#include "app/platform/FilePath.h"

#include "core/index/NoteCategory.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class VaultIndex;

namespace FileExplorerOutlineView {

class IndexReader final : public QObject {
    Q_OBJECT
public:
    // A vault with the revision of its index the categories should be read at.
    struct VaultAtRevision {
        std::shared_ptr<VaultIndex> index;
        qint64 revision = -1;
    };

    explicit IndexReader(QObject* parent = nullptr);
    // Waits for the read running, drops those queued.
    ~IndexReader() override;

    // Reads every tag of `vaults` with the number of notes that carry it, summed over the vaults in code-point
    // order of the tags; tagsRead announces it.
    void readTags(std::vector<std::shared_ptr<VaultIndex>> vaults);

    // Brings the categories to `vaults`: a vault not read at its revision yet is read (categoriesRead announces
    // each landing), a vault not among them is forgotten. Off forgets everything and reads nothing.
    void updateCategories(bool enabled, const std::vector<VaultAtRevision>& vaults);
    // Categories were written without an indexing pass (the user chose one, a categoriser stored one): the next
    // updateCategories reads every vault again, at the same revision too.
    void categoriesWritten();
    // The note's category as last read; none while categories are off.
    std::optional<NoteCategory> category(const FilePath& note) const;

signals:
    void tagsRead(const QList<ombrel::FileExplorerOutlineView::TagCount>& tags);
    void categoriesRead();

private:
    struct VaultCategories {
        const VaultIndex* index = nullptr;
        std::optional<qint64> revision;  // of what `byPath` holds; none before the first read lands
        std::optional<qint64> reading;   // the revision last asked for
        quint64 readNumber = 0;          // of the read last asked for: only that one lands
        QHash<QString, NoteCategory> byPath;  // absolute note path
    };
    void categoriesLanded(const VaultIndex* index, quint64 readNumber, qint64 revision,
                          QHash<QString, NoteCategory> byPath);

    bool categoriesEnabled_ = false;
    std::vector<VaultCategories> categories_;
    quint64 categoryReads_ = 0;
    // Tells a tag read whether a newer one was asked for since.
    std::shared_ptr<std::atomic<quint64>> latestTagRead_ = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool worker_;
};

}  // namespace FileExplorerOutlineView
}  // namespace ombrel
