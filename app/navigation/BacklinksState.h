// The backlinks of the shown note: the notes that link to it and the notes that name it without a link, across
// the open vaults. The document area asks for an update when the note, the vaults or their index change; the
// lists are computed on a worker 0.3 s after the last request and replaced together on the main thread.
// The lists only ever belong to the note of the last request: asking for another note empties them on the next
// turn of the event loop, and a computation that ends after a later request for another note, or after a
// newer result was shown, is dropped.
#pragma once

#include "app/platform/FilePath.h"
#include "app/ui/DocumentAreaStates.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class BackgroundWork;
class Preferences;
class VaultIndex;

// One note that links to the shown note, or one that mentions its name outside a link.
struct Backlink {
    QUuid id;                // new at every computation
    QString sourceFilename;  // the referring note's name, or its path when the index has none
    QString sourcePath;      // vault-relative, with its extension
    QString contextLine;     // the line, trimmed of spaces and tabs; "" when it cannot be had
    qint64 lineNumber = 1;   // 1-based
    QString vaultRootURL;    // root + "/" + sourcePath is the referring note
};

class BacklinksState final : public StoredVisibility {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;

    // What one computation gives; the four values are only ever published together.
    struct Result {
        QString filename;
        QString linkTarget;
        QList<Backlink> backlinks;
        QList<Backlink> unlinkedMentions;
    };
    // Per revision and vault: the rule of offers over its notes (MentionOffers), which says what a link to the note
    // writes and which mentions are listed for it.
    class NameTable;

    // What runs on the worker for one request: compute() unless a test holds it back.
    using Computation = std::function<Result(const std::string& absolutePath,
                                             const std::vector<std::shared_ptr<VaultIndex>>& vaults, NameTable& names,
                                             qint64 revision)>;

    // The computations run on `background`, which outlives the state.
    BacklinksState(BackgroundWork& background, std::shared_ptr<Preferences> preferences, Computation computation = {});
    ~BacklinksState() override;

    const QList<Backlink>& backlinks() const { return backlinks_; }
    const QList<Backlink>& unlinkedMentions() const { return unlinkedMentions_; }
    // The shown note's name and what a new link to it says; set with each publication.
    const QString& currentFilename() const { return currentFilename_; }
    const QString& currentLinkTarget() const { return currentLinkTarget_; }

    // Restarts the 0.3 s wait for `file` in `vaults` (in sidebar order) at that index revision; no file, or a
    // file other than the one the lists belong to, clears everything on the next turn of the event loop. A
    // computation already running publishes only when it is for this file and nothing newer was shown.
    void update(const std::optional<FilePath>& file, std::vector<std::shared_ptr<VaultIndex>> vaults, qint64 revision);
    // Drops every unlinked mention with that id (it has just been linked).
    void removeUnlinkedMention(const QUuid& id);

    // The lists for the note at `absolutePath`, on any thread; `names` answers the link-target question. The link
    // target and the mentions listed follow the rule Auto-Link follows (MentionOffers): within the note's vault, its
    // name while no other note there shares it, else its path; a mention is listed for the nearest note of its name.
    static Result compute(const std::string& absolutePath, const std::vector<std::shared_ptr<VaultIndex>>& vaults,
                          NameTable& names, qint64 revision);

signals:
    void backlinksChanged();
    void unlinkedMentionsChanged();

private:
    void startComputation();
    // A computation for request `request` of the note at `path` ended.
    void adopt(quint64 request, const std::string& path, Result result);
    void clearFor(const std::string& path);
    void publish(Result result);

    QString currentFilename_;
    QString currentLinkTarget_;
    QList<Backlink> backlinks_;
    QList<Backlink> unlinkedMentions_;

    BackgroundWork& background_;
    QTimer debounce_;
    struct Pending {
        std::string path;
        std::vector<std::shared_ptr<VaultIndex>> vaults;
        qint64 revision = 0;
        quint64 request = 0;
    };
    std::optional<Pending> pending_;
    std::shared_ptr<NameTable> names_;
    Computation computation_;
    quint64 lastRequest_ = 0;    // each update's number
    quint64 shownRequest_ = 0;   // the request whose result the lists hold
    std::string requestedPath_;  // the note of the last update; "" for none
    std::string shownPath_;      // the note the lists belong to; "" for none
};

}  // namespace ombrel
