// Text kept over a quit that asks nothing (a logout's or a kill's signal) when it could not be written, and
// offered back at the next start. A kept file is the only copy of its text until that text is in a file: it goes
// only once the tab holding the text has written it (or the user let the text go), and a document holding such a
// text is kept again by the next such quit, into the same file.
#include "app/workspace/DocumentTabs.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/DataPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <algorithm>

namespace ombrel {

void DocumentTabs::keepUnwrittenTexts() {
    stashActiveDocument();
    const std::optional<QString> folder = services_.keptTextFolder ? services_.keptTextFolder() : std::nullopt;
    for (const OpenDocument& document : openDocuments_) {
        const auto held = keptTexts_.constFind(document.id);
        const bool holdsKeptText = held != keptTexts_.constEnd();
        // An untitled document is kept only when it holds a text kept before, which is nowhere else.
        if (document.fileURL ? !document.hasUnsavedChanges() : !holdsKeptText) continue;
        const QString name = document.displayName();
        if (!folder) {
            services_.logLine("Could not keep the unsaved text of " + name + ": no data folder");
            continue;
        }
        // The saved text too: what the note held as far as the app knew, so that a version another program
        // writes meanwhile is recognised as such.
        const QJsonObject kept{
            {QStringLiteral("note"), document.fileURL ? document.fileURL->path() : held->note},
            {QStringLiteral("savedText"), document.fileURL ? document.lastSavedText : held->savedText},
            {QStringLiteral("text"), document.text}};
        const QByteArray bytes = QJsonDocument(kept).toJson(QJsonDocument::Compact);
        // A text kept before replaces its own file, in one step: the file holds the old text or the new.
        const QString file = holdsKeptText ? held->file
                                           : *folder + u'/' + document.id.toString(QUuid::WithoutBraces) +
                                                 QStringLiteral(".json");
        try {
            sys::createPrivateDirectories(toNativePath(*folder));
            sys::writeFileAtomically(toNativePath(file), std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                     0600);
            services_.logLine("Kept the unsaved text of " + name + " in " + file);
        } catch (const std::system_error& e) {
            services_.logLine("Could not keep the unsaved text of " + name + ": " + QString::fromLocal8Bit(e.what()));
        }
    }
}

void DocumentTabs::offerKeptTexts(std::function<bool(const FilePath& note)> mayHold) {
    const std::optional<QString> folder = services_.keptTextFolder ? services_.keptTextFolder() : std::nullopt;
    if (!folder || !services_.background) return;
    BackgroundWork* background = services_.background;
    // Neither the first window nor a quit waits for the reading: a quit that comes meanwhile lets it go, and the
    // files stay for the next start.
    background->afterLaunch(this, [this, background, folder = *folder, mayHold = std::move(mayHold)] {
        background->lane(QStringLiteral("kept texts"), 1, false, BackgroundWork::AtStop::letGo)
            .run(this, [folder] { return readKeptTexts(folder); },
                 [this, mayHold](const KeptTexts& kept) { takeBackKeptTexts(kept, mayHold); });
    });
}

DocumentTabs::KeptTexts DocumentTabs::readKeptTexts(const QString& folder) {
    KeptTexts kept;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        const QString path = dir.filePath(entry);
        std::string bytes;
        try {
            bytes = sys::readRegularFile(toNativePath(path), kLargestKeptFile);
        } catch (const sys::FileTooLarge&) {
            kept.tooLarge << path;
            continue;
        } catch (const std::system_error&) {
            continue;
        }
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))).object();
        KeptText text{path, object.value(QStringLiteral("note")).toString(),
                      object.value(QStringLiteral("savedText")).toString(),
                      object.value(QStringLiteral("text")).toString()};
        if (text.note.isEmpty()) continue;  // not one of ours: left as it is
        kept.texts << std::move(text);
    }
    return kept;
}

void DocumentTabs::takeBackKeptTexts(const KeptTexts& kept, const std::function<bool(const FilePath&)>& mayHold) {
    for (const QString& file : kept.tooLarge) {
        services_.logLine(QStringLiteral("Left the kept text in %1: it is larger than %2 MB")
                              .arg(file)
                              .arg(kLargestKeptFile >> 20));
    }
    QStringList told;
    for (const KeptText& text : kept.texts) {
        const bool inATab = std::any_of(keptTexts_.cbegin(), keptTexts_.cend(),
                                        [&](const KeptText& held) { return held.file == text.file; });
        if (inATab) continue;
        told << takeBackKeptText(text, mayHold);
        services_.logLine("Offered back the unsaved text of " + FilePath::fromPath(text.note).fileName());
    }
    if (told.isEmpty()) return;
    // After the work that brought the texts back.
    QMetaObject::invokeMethod(
        this,
        [this, told] {
            runModal([&] {
                services_.prompter->showNotice(
                    QStringLiteral("Text that could not be saved when Ombrel last quit is back."), told.join(u'\n'));
            });
        },
        Qt::QueuedConnection);
}

QString DocumentTabs::takeBackKeptText(const KeptText& kept, const std::function<bool(const FilePath&)>& mayHold) {
    WorkspaceChanges::Batch batch(changes_);
    const FilePath note = FilePath::fromPath(kept.note);
    const QString name = note.fileName();
    // Keystrokes the editor holds count as the tab's unsaved text.
    stashActiveDocument();
    QString why;
    // A kept file names any path: only a note of an open location is written to.
    if (!mayHold || !mayHold(note)) {
        why = QStringLiteral("\"%1\" is not a note in an open location").arg(note.path());
    } else if (const auto open = indexOfSameFile(note);
               open && (openDocuments_[*open].hasUnsavedChanges() || keptTexts_.contains(openDocuments_[*open].id))) {
        // Another kept text, or what was typed since the start: neither is replaced.
        why = QStringLiteral("its tab holds other unsaved text");
    } else if (!(open ? activateDocument(openDocuments_[*open].id) : openFileInNewTab(note))) {
        why = QStringLiteral("the note did not open");
    }
    KeptText held = kept;
    held.text.clear();  // the tab's from now on
    if (why.isEmpty()) {
        OpenDocument& document = documentAt(*activeDocumentIndex());
        document.text = kept.text;
        document.lastSavedText = kept.savedText;
        keptTexts_.insert(document.id, held);
        mirror(document);
        if (isDirty_) scheduleAutosave();
        return QStringLiteral("\"%1\" is back in its tab.").arg(name);
    }
    newDocument(kept.text);
    keptTexts_.insert(*activeDocumentID_, held);
    return QStringLiteral("The text of \"%1\" is in a new document: %2.").arg(name, why);
}

std::optional<qsizetype> DocumentTabs::indexOfSameFile(const FilePath& note) const {
    if (const auto open = indexOfFile(note)) return open;
    struct stat wanted {};
    if (::stat(toNativePath(note.path()).c_str(), &wanted) != 0) return std::nullopt;
    for (qsizetype i = 0; i < openDocuments_.size(); ++i) {
        struct stat other {};
        const std::optional<FilePath>& file = openDocuments_[i].fileURL;
        if (file && ::stat(toNativePath(file->path()).c_str(), &other) == 0 && other.st_dev == wanted.st_dev &&
            other.st_ino == wanted.st_ino) {
            return i;
        }
    }
    return std::nullopt;
}

void DocumentTabs::dropKeptText(const QUuid& id) {
    const auto held = keptTexts_.constFind(id);
    if (held == keptTexts_.constEnd()) return;
    if (!QFile::remove(held->file) && QFile::exists(held->file))
        services_.logLine("Could not remove the kept text " + held->file);
    keptTexts_.erase(held);
}

}  // namespace ombrel
