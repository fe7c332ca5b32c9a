// Text kept over a quit that asks nothing (a logout's or a kill's signal) when its note could not be written, and
// offered back at the next start. Owned by the tabs, which it reaches through KeptTexts::Tabs alone; main thread
// only, but for the reading of the kept files, which runs on a lane of the app's background work.
//
// - keep(): the text of every tab with unsaved text goes into a file of the kept folder (readable by the user
//   alone), and so does the text of a document holding a text kept before and not yet in a file, into that text's
//   own kept file. It waits for no disk: the autosave being written counts as not written yet, so that a vault whose
//   disk does not answer keeps nothing from being kept. A file is replaced in one step: it holds the old text or the
//   new; one that holds the text as it stands already is not written again.
// - A kept file is JSON: the note's path, the text, and the SHA-256 of what the note held as far as the app knew
//   (its saved text) in place of that text itself. So a kept file is at most six bytes to a byte of the text (a
//   control character's escape), and every file a quit writes for a note the app can open (up to
//   sys::kMaxTextFileBytes) is within kLargestFile, which a start reads. (A larger text, grown in the editor, is
//   kept all the same; its file is then one the start names instead of taking it back.) Files that hold the
//   saved text whole, as earlier versions wrote them, are read too.
// - offer(): at a start, once the launch work runs, the files are read, oldest first, on a lane the quit lets go
//   (the files then stay for the next start). A text goes back, unsaved, into its note's tab only when `mayHold`
//   takes the note, its tab holds no other unsaved text, the note opens, and it still holds the saved text; the
//   caret then goes where the text stops differing from the saved one. Otherwise the text goes into a new document
//   and the note is left alone. A file that is not taken back (larger than kLargestFile, unreadable, or holding no
//   kept text) stays where it is. One notice tells the user what came back where, and names each file left with
//   its path and why.
// - A kept file is the only copy of its text until that text is in a file: it goes (drop()) only once the tab
//   holding the text has written it, or the user let the text go.
#pragma once

#include "app/platform/FilePath.h"
#include "app/workspace/OpenDocument.h"
#include "core/sys/Utf8File.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <optional>

class QObject;

namespace ombrel {

class WorkspaceChanges;
struct WorkspaceServices;

class KeptTexts {
public:
    // A text of the largest note, each byte escaped to six, with room for the note's path and the digest.
    static constexpr std::size_t kLargestFile = 6 * sys::kMaxTextFileBytes + 64 * 1024;

    // All the kept texts reach of the tabs.
    class Tabs {
    public:
        // The tabs, the shown one holding the editor's latest keys. `settled`: with the autosave being written
        // waited for and taken in first, as for every reader of a tab's saved state; else as the app knows them
        // now, its result not waited for.
        virtual const QList<OpenDocument>& keptTextTabs(bool settled) = 0;
        // Shows the tab `open`, or `note` in a new tab without one: the tab shown then, none when it did not open.
        virtual std::optional<OpenDocument> showForKeptText(const FilePath& note, const std::optional<QUuid>& open) = 0;
        // The shown tab holds `text` as its unsaved text, saved from there as any change; its caret goes to `caret`
        // once the tab is shown.
        virtual void putKeptTextBack(const QString& text, qsizetype caret) = 0;
        // A new document holding `text`: its tab.
        virtual QUuid putKeptTextInNewDocument(const QString& text) = 0;
        // A notice, shown as a question is: nothing is autosaved while it is up.
        virtual void tellOfKeptTexts(const QString& message, const QString& details) = 0;
        // What the reading's result goes to: gone with the tabs.
        virtual QObject& keptTextContext() = 0;

    protected:
        ~Tabs() = default;
    };

    KeptTexts(Tabs& tabs, WorkspaceChanges& changes, const WorkspaceServices& services);

    // For a quit that asks nothing: before it waits for a disk, and again after its last saves.
    void keep();
    // At a start: the kept texts are read off the main thread and put back in tabs; only a note `mayHold` takes
    // is written to.
    void offer(std::function<bool(const FilePath& note)> mayHold);
    // The tab's text is in a file now, or the user let it go: its kept file goes.
    void drop(const QUuid& tab);

private:
    // Where a tab's kept text is kept, what it was kept for, and the text the file holds.
    struct Held {
        QString file;             // the kept file
        QString note;             // the path of the note the text was typed into
        QString savedTextSha256;  // of what that note held as far as the app knew, in lowercase hexadecimal
        QString text;
    };
    // A kept file not taken back, and why, in the user's words.
    struct Left {
        QString file;
        QString why;
    };
    struct Found {
        QList<Held> texts;  // the oldest first
        QList<Left> left;
    };
    static Found read(const QString& folder);
    void takeBack(const Found& found, const std::function<bool(const FilePath&)>& mayHold);
    // Puts one kept text in a tab; what the notice says of it.
    QString takeBack(const Held& kept, const std::function<bool(const FilePath&)>& mayHold);
    // The tab of `note` among `tabs`, also under another path (a link, another name of the file).
    static std::optional<qsizetype> indexOfSameFile(const QList<OpenDocument>& tabs, const FilePath& note);

    Tabs& tabs_;
    WorkspaceChanges& changes_;
    const WorkspaceServices& services_;
    // The tabs whose text is kept in a file: kept by this run's quit, or at an earlier one and taken back.
    QHash<QUuid, Held> held_;
};

}  // namespace ombrel
