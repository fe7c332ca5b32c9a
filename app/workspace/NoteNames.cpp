/*
 * Keeps one set of names per vault and one union of them all. refresh() reads a vault's names in
 * the background, adopt() takes the result in, and startUnion() and finishUnion() make the new
 * union and swap it into all_. Reads are numbered so that a late one is dropped, and one union
 * runs at a time, with changes during it noted in unionStale_.
 */
#include "app/workspace/NoteNames.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/FilePath.h"
#include "core/index/VaultIndex.h"

#include "app/platform/BackgroundWork.h"

#include <QList>

#include <algorithm>

namespace ombrel {
namespace {

// Lets go of a large set on a background thread: freeing a few hundred thousand names takes the main thread
// longer than a frame.
void releaseInBackground(BackgroundWork& background, QSet<QString>&& names) {
    // Only the last holder frees the names; letting go of a shared set is cheap on any thread.
    if (names.isDetached() && names.size() > 1000) {
        background.run([names = std::move(names)]() mutable { names = QSet<QString>(); });
    }
}

}  // namespace

NoteNames::NoteNames(BackgroundWork& background, QObject* parent) : QObject(parent), background_(background) {}

NoteNames::~NoteNames() = default;

QSet<QString> NoteNames::namesIn(const VaultIndex& index) {
    QSet<QString> names;
    for (const NoteName& note : index.allNoteNames()) {
        // "Ideas/Plan.md" gives "ideas/plan.md" and "ideas/plan" beside the file name.
        const QString path = toQString(note.path).toLower();
        names.insert(toQString(note.filename).toLower());
        names.insert(FilePath::withoutExtension(path));
        names.insert(path);
    }
    return names;
}

void NoteNames::refresh(const QUuid& locationID, const std::shared_ptr<VaultIndex>& index) {
    if (!index) return;
    // Numbers are never reused across vaults: if read 5 follows read 4, pending_ holds 5 and
    // adopt() drops 4, even after a remove() in between.
    const quint64 read = ++lastRead_;
    pending_.insert(locationID, read);
    background_.run(
        this, [index] { return namesIn(*index); },
        [this, locationID, read](QSet<QString> names) { adopt(locationID, read, names); });
}

void NoteNames::remove(const QUuid& locationID) {
    pending_.remove(locationID);
    const auto found = byVault_.find(locationID);
    if (found == byVault_.end()) return;
    releaseInBackground(background_, std::move(*found));
    byVault_.erase(found);
    startUnion();
}

void NoteNames::adopt(const QUuid& locationID, quint64 read, const QSet<QString>& names) {
    const auto wanted = pending_.constFind(locationID);
    if (wanted == pending_.constEnd() || *wanted != read) return;  // superseded or removed
    pending_.erase(wanted);
    QSet<QString>& held = byVault_[locationID];
    QSet<QString> previous = std::exchange(held, names);
    releaseInBackground(background_, std::move(previous));
    startUnion();
}

void NoteNames::startUnion() {
    // However many vaults change during a union, a single further one covers them.
    if (unionRunning_) {
        unionStale_ = true;
        return;
    }
    unionRunning_ = true;
    // The sets are shared, not copied: the main thread only ever replaces them whole.
    QList<QSet<QString>> sets = byVault_.values();
    background_.run(
        this,
        [sets = std::move(sets)] {
            // Without sets, max_element would return the end, which must not be dereferenced.
            if (sets.isEmpty()) return QSet<QString>();
            const auto largest = std::max_element(sets.begin(), sets.end(), [](const auto& a, const auto& b) {
                return a.size() < b.size();
            });
            // Starting from the largest set saves insertions: sizes 5000, 300 and 50 need 350. A
            // single vault's set is shared, not copied.
            QSet<QString> names = *largest;
            for (auto it = sets.begin(); it != sets.end(); ++it) {
                if (it != largest) names.unite(*it);
            }
            return names;
        },
        [this](QSet<QString> names) { finishUnion(names); });
}

void NoteNames::finishUnion(const QSet<QString>& names) {
    // Cleared first, or the startUnion() below would only mark the union stale again.
    unionRunning_ = false;
    QSet<QString> previous = std::exchange(all_, names);
    releaseInBackground(background_, std::move(previous));
    emit changed();
    if (std::exchange(unionStale_, false)) startUnion();
}

}  // namespace ombrel
