#include "app/workspace/KeptTexts.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "app/workspace/NoteText.h"
#include "app/workspace/WorkspaceChanges.h"
#include "app/workspace/WorkspaceServices.h"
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

KeptTexts::KeptTexts(Tabs& tabs, WorkspaceChanges& changes, const WorkspaceServices& services)
    : tabs_(tabs), changes_(changes), services_(services) {}

void KeptTexts::keep() {
    const std::optional<QString> folder = services_.keptTextFolder ? services_.keptTextFolder() : std::nullopt;
    // As the tabs stand: a disk that does not answer holds up no keep.
    for (const OpenDocument& document : tabs_.keptTextTabs(false)) {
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
        Held kept{holdsKeptText ? held->file
                                : *folder + u'/' + document.id.toString(QUuid::WithoutBraces) + QStringLiteral(".json"),
                  document.fileURL ? document.fileURL->path() : held->note,
                  document.fileURL ? sha256Of(document.lastSavedText) : held->savedTextSha256, document.text};
        if (holdsKeptText && held->savedTextSha256 == kept.savedTextSha256 && held->text == kept.text) continue;
        const QByteArray bytes = QJsonDocument(QJsonObject{{kNoteKey, kept.note},
                                                           {kSavedTextSha256Key, kept.savedTextSha256},
                                                           {kTextKey, kept.text}})
                                     .toJson(QJsonDocument::Compact);
        // A text kept before replaces its own file, in one step: the file holds the old text or the new.
        try {
            sys::createPrivateDirectories(toNativePath(*folder));
            sys::writeFileAtomically(toNativePath(kept.file),
                                     std::string_view(bytes.constData(), std::size_t(bytes.size())), 0600);
            services_.logLine("Kept the unsaved text of " + name + " in " + kept.file);
            // Until its text is in a file: a save that lands later makes it redundant.
            held_.insert(document.id, std::move(kept));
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
    QObject* context = &tabs_.keptTextContext();
    background->afterLaunch(context, [this, background, context, folder = *folder, mayHold = std::move(mayHold)] {
        background->lane(QStringLiteral("kept texts"), 1, false, BackgroundWork::AtStop::letGo)
            .run(context, [folder] { return read(folder); },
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
        Held kept{path, object.value(kNoteKey).toString(), saved, text.toString()};
        if (kept.note.isEmpty() || !text.isString() || saved.size() != 64) {
            found.left << Left{path, QStringLiteral("it holds no text kept by Ombrel")};
            continue;
        }
        found.texts << std::move(kept);
    }
    return found;
}

void KeptTexts::takeBack(const Found& found, const std::function<bool(const FilePath&)>& mayHold) {
    QStringList told;
    for (const Held& kept : found.texts) {
        const bool inATab =
            std::any_of(held_.cbegin(), held_.cend(), [&](const Held& held) { return held.file == kept.file; });
        if (inATab) continue;
        told << takeBack(kept, mayHold);
        services_.logLine("Offered back the unsaved text of " + FilePath::fromPath(kept.note).fileName());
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
        &tabs_.keptTextContext(), [this, message, told] { tabs_.tellOfKeptTexts(message, told.join(u'\n')); },
        Qt::QueuedConnection);
}

QString KeptTexts::takeBack(const Held& kept, const std::function<bool(const FilePath&)>& mayHold) {
    WorkspaceChanges::Batch batch(changes_);
    const FilePath note = FilePath::fromPath(kept.note);
    const QString name = note.fileName();
    // Keystrokes the editor holds count as the tab's unsaved text.
    const QList<OpenDocument>& documents = tabs_.keptTextTabs(true);
    QString why;
    std::optional<OpenDocument> shown;
    // A kept file names any path: only a note of an open location is written to.
    if (!mayHold || !mayHold(note)) {
        why = QStringLiteral("\"%1\" is not a note in an open location").arg(note.path());
    } else if (const auto open = indexOfSameFile(documents, note);
               open && (documents[*open].hasUnsavedChanges() || held_.contains(documents[*open].id))) {
        // Another kept text, or what was typed since the start: neither is replaced.
        why = QStringLiteral("its tab holds other unsaved text");
    } else if (shown = tabs_.showForKeptText(note, open ? std::optional(documents[*open].id) : std::nullopt);
               !shown) {
        why = QStringLiteral("the note did not open");
    } else if (sha256Of(shown->lastSavedText) != kept.savedTextSha256) {
        // Written since the text was kept (by another program, or with another kept text): the text was typed
        // into another version, and saving it there would put that version in the Trash.
        why = QStringLiteral("the note has changed since the text was kept");
    }
    if (why.isEmpty()) {
        // Where the kept text stops differing from the note: the end of what was typed.
        tabs_.putKeptTextBack(kept.text, differingStretch(shown->lastSavedText, kept.text).endB);
        held_.insert(shown->id, kept);
        return QStringLiteral("\"%1\" is back in its tab.").arg(name);
    }
    held_.insert(tabs_.putKeptTextInNewDocument(kept.text), kept);
    return QStringLiteral("The text of \"%1\" is in a new document: %2.").arg(name, why);
}

std::optional<qsizetype> KeptTexts::indexOfSameFile(const QList<OpenDocument>& tabs, const FilePath& note) {
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs[i].fileURL == note) return i;
    }
    struct stat wanted {};
    if (::stat(toNativePath(note.path()).c_str(), &wanted) != 0) return std::nullopt;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        struct stat other {};
        const std::optional<FilePath>& file = tabs[i].fileURL;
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
