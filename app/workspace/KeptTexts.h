// Text kept over a quit that asks nothing (a logout's or a kill's signal) when its note could not be written, and
// offered back at the next start. Owned by DocumentTabs, which it works through; main thread only, but for the
// reading of the kept files, which runs on a lane of the app's background work.
//
// - keep(): the text of every tab whose note still could not be written goes into a file of the kept folder
//   (readable by the user alone), and so does the text of a document holding a text kept before and not yet in a
//   file, into that text's own kept file. A file is replaced in one step: it holds the old text or the new.
// - A kept file is JSON: the note's path, the text, and what the note held as far as the app knew (its saved
//   text), so that a version another program writes meanwhile is recognised as such.
// - offer(): at a start, once the launch work runs, the files are read, oldest first, each up to kLargestFile (a
//   larger one stays where it is, and is logged), on a lane the quit lets go (the files then stay for the next
//   start). A text goes back, unsaved, into its note's tab when `mayHold` takes the note, its tab holds no other
//   unsaved text and the note opens; saved from there as any change, the note's version changed meanwhile by
//   another program is kept in the Trash first. Otherwise the text goes into a new document and the note is left
//   alone. One notice tells the user what came back where.
// - A kept file is the only copy of its text until that text is in a file: it goes (drop()) only once the tab
//   holding the text has written it, or the user let the text go.
#pragma once

#include "app/platform/FilePath.h"
#include "core/sys/Utf8File.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <optional>

namespace ombrel {

class DocumentTabs;
struct WorkspaceServices;

class KeptTexts {
public:
    // A kept file holds two texts of a note (the unsaved and the saved one), each as large as the largest text
    // file read as a note.
    static constexpr std::size_t kLargestFile = 2 * sys::kMaxTextFileBytes;

    KeptTexts(DocumentTabs& tabs, const WorkspaceServices& services);

    // For a quit that asks nothing, after its last saves.
    void keep();
    // At a start: the kept texts are read off the main thread and put back in tabs; only a note `mayHold` takes
    // is written to.
    void offer(std::function<bool(const FilePath& note)> mayHold);
    // The tab's text is in a file now, or the user let it go: its kept file goes.
    void drop(const QUuid& tab);

private:
    // Where a tab's kept text is kept, and what it was kept for.
    struct Held {
        QString file;       // the kept file
        QString note;       // the path of the note the text was typed into
        QString savedText;  // what that note held as far as the app knew
    };
    struct Kept {
        Held held;
        QString text;
    };
    struct Found {
        QList<Kept> texts;     // the oldest first
        QStringList tooLarge;  // files left unread
    };
    static Found read(const QString& folder);
    void takeBack(const Found& found, const std::function<bool(const FilePath&)>& mayHold);
    // Puts one kept text in a tab; what the notice says of it.
    QString takeBack(const Kept& kept, const std::function<bool(const FilePath&)>& mayHold);
    // The tab of `note`, also under another path (a link, another name of the file).
    std::optional<qsizetype> indexOfSameFile(const FilePath& note) const;

    DocumentTabs& tabs_;
    const WorkspaceServices& services_;
    // The tabs that hold a text kept at an earlier quit; the text itself is the tab's.
    QHash<QUuid, Held> held_;
};

}  // namespace ombrel
