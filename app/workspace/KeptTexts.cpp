#include "app/workspace/KeptTexts.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/NoteText.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/DataPaths.h"
#include "core/sys/Sha256.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <algorithm>

namespace ombrel {
namespace {

const QString kNoteKey = QStringLiteral("note");
const QString kTextKey = QStringLiteral("text");
const QString kSavedTextSha256Key = QStringLiteral("savedTextSha256");
// Kept files of earlier versions hold the saved text itself.
const QString kSavedTextKey = QStringLiteral("savedText");

QString sha256Of(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return toQString(sys::sha256Hex(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

}  // namespace

KeptTexts::KeptTexts(DocumentTabs& tabs, const WorkspaceServices& services) : tabs_(tabs), services_(services) {}

void KeptTexts::keep() {
    tabs_.stashActiveDocument();
    const std::optional<QString> folder = services_.keptTextFolder ? services_.keptTextFolder() : std::nullopt;
    for (const OpenDocument& document : tabs_.openDocuments()) {
        const auto held = held_.constFind(document.id);
        const bool holdsKeptText = held != held_.constEnd();
        // An untitled document is kept only when it holds a text kept before, which is nowhere else.
        if (document.fileURL ? !document.hasUnsavedChanges() : !holdsKeptText) continue;
        const QString name = document.displayName();
        if (!folder) {
            services_.logLine("Could not keep the unsaved text of " + name + ": no data folder");
            continue;
        }
        // What the note held as far as the app knew, by its digest: enough to recognise a version written since,
        // at half the write of the text itself.
        const QJsonObject kept{
            {kNoteKey, document.fileURL ? document.fileURL->path() : held->note},
            {kSavedTextSha256Key, document.fileURL ? sha256Of(document.lastSavedText) : held->savedTextSha256},
            {kTextKey, document.text}};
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

void KeptTexts::offer(std::function<bool(const FilePath& note)> mayHold) {
    const std::optional<QString> folder = services_.keptTextFolder ? services_.keptTextFolder() : std::nullopt;
    if (!folder || !services_.background) return;
    BackgroundWork* background = services_.background;
    // Neither the first window nor a quit waits for the reading: a quit that comes meanwhile lets it go, and the
    // files stay for the next start.
    background->afterLaunch(&tabs_, [this, background, folder = *folder, mayHold = std::move(mayHold)] {
        background->lane(QStringLiteral("kept texts"), 1, false, BackgroundWork::AtStop::letGo)
            .run(&tabs_, [folder] { return read(folder); },
                 [this, mayHold](const Found& found) { takeBack(found, mayHold); });
    });
}

KeptTexts::Found KeptTexts::read(const QString& folder) {
    Found found;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        const QString path = dir.filePath(entry);
        std::string bytes;
        try {
            bytes = sys::readRegularFile(toNativePath(path), kLargestFile);
        } catch (const sys::FileTooLarge&) {
            found.left << Left{path, QStringLiteral("it is larger than %1 MB").arg(kLargestFile >> 20)};
            continue;
        } catch (const std::system_error& e) {
            found.left << Left{path, "it could not be read: " + QString::fromLocal8Bit(e.code().message())};
            continue;
        }
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))).object();
        const QJsonValue text = object.value(kTextKey);
        QString saved = object.value(kSavedTextSha256Key).toString();
        if (saved.isEmpty() && object.value(kSavedTextKey).isString())
            saved = sha256Of(object.value(kSavedTextKey).toString());
        Kept kept{{path, object.value(kNoteKey).toString(), saved}, text.toString()};
        if (kept.held.note.isEmpty() || !text.isString() || saved.size() != 64) {
            found.left << Left{path, QStringLiteral("it holds no text kept by Ombrel")};
            continue;
        }
        found.texts << std::move(kept);
    }
    return found;
}

void KeptTexts::takeBack(const Found& found, const std::function<bool(const FilePath&)>& mayHold) {
    QStringList told;
    for (const Kept& kept : found.texts) {
        const bool inATab = std::any_of(held_.cbegin(), held_.cend(),
                                        [&](const Held& held) { return held.file == kept.held.file; });
        if (inATab) continue;
        told << takeBack(kept, mayHold);
        services_.logLine("Offered back the unsaved text of " + FilePath::fromPath(kept.held.note).fileName());
    }
    const bool anyBack = !told.isEmpty();
    for (const Left& left : found.left) {
        services_.logLine(QStringLiteral("Left the kept text in %1: %2").arg(left.file, left.why));
        told << QStringLiteral("The text kept in \"%1\" was not brought back: %2.").arg(left.file, left.why);
    }
    if (told.isEmpty()) return;
    const QString message = anyBack
                                ? QStringLiteral("Text that could not be saved when Ombrel last quit is back.")
                                : QStringLiteral("Text kept when Ombrel last quit could not be brought back.");
    // After the work that brought the texts back.
    QMetaObject::invokeMethod(
        &tabs_,
        [this, message, told] {
            tabs_.runModal([&] { services_.prompter->showNotice(message, told.join(u'\n')); });
        },
        Qt::QueuedConnection);
}

QString KeptTexts::takeBack(const Kept& kept, const std::function<bool(const FilePath&)>& mayHold) {
    WorkspaceChanges::Batch batch(tabs_.changes_);
    const FilePath note = FilePath::fromPath(kept.held.note);
    const QString name = note.fileName();
    // Keystrokes the editor holds count as the tab's unsaved text.
    tabs_.stashActiveDocument();
    const QList<OpenDocument>& documents = tabs_.openDocuments();
    QString why;
    // A kept file names any path: only a note of an open location is written to.
    if (!mayHold || !mayHold(note)) {
        why = QStringLiteral("\"%1\" is not a note in an open location").arg(note.path());
    } else if (const auto open = indexOfSameFile(note);
               open && (documents[*open].hasUnsavedChanges() || held_.contains(documents[*open].id))) {
        // Another kept text, or what was typed since the start: neither is replaced.
        why = QStringLiteral("its tab holds other unsaved text");
    } else if (!(open ? tabs_.activateDocument(documents[*open].id) : tabs_.openFileInNewTab(note))) {
        why = QStringLiteral("the note did not open");
    } else if (sha256Of(documents[*tabs_.activeDocumentIndex()].lastSavedText) != kept.held.savedTextSha256) {
        // Written since the text was kept (by another program, or with another kept text): the text was typed
        // into another version, and saving it there would put that version in the Trash.
        why = QStringLiteral("the note has changed since the text was kept");
    }
    if (why.isEmpty()) {
        OpenDocument& document = tabs_.documentAt(*tabs_.activeDocumentIndex());
        // Where the kept text stops differing from the note: the end of what was typed.
        const qsizetype caret = differingStretch(document.lastSavedText, kept.text).endB;
        document.text = kept.text;
        held_.insert(document.id, kept.held);
        tabs_.mirror(document);
        if (tabs_.isDirty()) tabs_.scheduleAutosave();
        QMetaObject::invokeMethod(
            &tabs_, [tabs = &tabs_, id = document.id, caret] { emit tabs->caretRequested(id, caret); },
            Qt::QueuedConnection);
        return QStringLiteral("\"%1\" is back in its tab.").arg(name);
    }
    tabs_.newDocument(kept.text);
    held_.insert(*tabs_.activeDocumentID(), kept.held);
    return QStringLiteral("The text of \"%1\" is in a new document: %2.").arg(name, why);
}

std::optional<qsizetype> KeptTexts::indexOfSameFile(const FilePath& note) const {
    if (const auto open = tabs_.indexOfFile(note)) return open;
    struct stat wanted {};
    if (::stat(toNativePath(note.path()).c_str(), &wanted) != 0) return std::nullopt;
    const QList<OpenDocument>& documents = tabs_.openDocuments();
    for (qsizetype i = 0; i < documents.size(); ++i) {
        struct stat other {};
        const std::optional<FilePath>& file = documents[i].fileURL;
        if (file && ::stat(toNativePath(file->path()).c_str(), &other) == 0 && other.st_dev == wanted.st_dev &&
            other.st_ino == wanted.st_ino) {
            return i;
        }
    }
    return std::nullopt;
}

void KeptTexts::drop(const QUuid& tab) {
    const auto held = held_.constFind(tab);
    if (held == held_.constEnd()) return;
    if (!QFile::remove(held->file) && QFile::exists(held->file))
        services_.logLine("Could not remove the kept text " + held->file);
    held_.erase(held);
}

}  // namespace ombrel
