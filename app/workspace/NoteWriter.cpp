#include "app/workspace/NoteWriter.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/FileWriting.h"
#include "app/workspace/NoteText.h"
#include "core/sys/AtomicFile.h"

#include <QThread>

#include <cerrno>
#include <system_error>

namespace ombrel {

NoteWriter::NoteWriter(const WorkspaceServices& services, QObject* parent)
    : QObject(parent), copyToTrash_(services.copyToTrash), log_(services.log) {}

std::optional<QString> NoteWriter::write(const FilePath& file, const QString& text) {
    if (file.isEmpty()) return writeFailureCause(std::system_error(ENOENT, std::generic_category()), file.path());
    // Encoded a piece at a time as it is written: a long note is never held whole in UTF-8 as well.
    constexpr qsizetype kUnitsAPiece = 16 * 1024;
    qsizetype next = 0;
    QByteArray piece;
    const auto nextPiece = [&]() -> std::string_view {
        const qsizetype end = encodedPieceEnd(text, next, kUnitsAPiece);
        piece = QStringView(text).sliced(next, end - next).toUtf8();
        next = end;
        return {piece.constData(), static_cast<std::size_t>(piece.size())};
    };
    try {
        sys::replaceFileAtomically(toNativePath(file.path()), nextPiece);
    } catch (const std::system_error& failure) {
        return writeFailureCause(failure, file.path());
    }
    return std::nullopt;
}

std::optional<QString> NoteWriter::writeOver(const FilePath& file, const QString& text, const QString& lastKnownText) {
    // Mostly the file still holds what the app last knew: compared as it is read, a long note is not read into
    // memory for it.
    if (textHeldByFile(file, {lastKnownText})) return write(file, text);
    std::optional<std::string> onDisk;
    try {
        onDisk = sys::readRegularFile(toNativePath(file.path()));
    } catch (const std::system_error&) {
        // Gone, unreadable or no file: nothing to keep (the write says why it cannot write a pipe).
    }
    if (onDisk && !holdsText(*onDisk, lastKnownText)) {
        // A write that cannot go ahead keeps nothing: each try of it would leave another copy in the Trash.
        try {
            sys::checkMayReplace(toNativePath(file.path()));
        } catch (const std::system_error& failure) {
            return writeFailureCause(failure, file.path());
        }
        QString why;
        const auto copy = copyToTrash_ ? copyToTrash_(file, toQByteArray(*onDisk), &why) : std::nullopt;
        if (!copy) {
            // Writing now would destroy the other program's text for good.
            return QStringLiteral("The version of \"%1\" changed by another program could not be kept in the "
                                  "Trash: %2").arg(file.fileName(), why);
        }
        log(QStringLiteral("Kept the version of %1 changed by another program in the Trash as %2")
                .arg(file.fileName(), *copy));
    }
    return write(file, text);
}

void NoteWriter::log(const QString& line) {
    if (!log_) return;
    if (QThread::currentThread() == thread()) {
        log_(line);
        return;
    }
    QMetaObject::invokeMethod(this, [log = log_, line] { log(line); }, Qt::QueuedConnection);
}

}  // namespace ombrel
