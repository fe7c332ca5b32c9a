#include "app/workspace/NoteWriter.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/FileWriting.h"
#include "app/workspace/NoteText.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/Utf8File.h"

#include <QThread>

#include <cerrno>
#include <system_error>

namespace ombrel {

namespace {
// A write over a note that another program changes again and again while its versions are kept stops after this
// many, rather than fill the Trash.
constexpr int kMostVersionsKept = 3;
}  // namespace

NoteWriter::NoteWriter(const WorkspaceServices& services, QObject* parent)
    : QObject(parent), copyToTrash_(services.copyToTrash), log_(services.log) {}

std::optional<QString> NoteWriter::write(const FilePath& file, const QString& text) {
    return replace(file, text, {}, std::nullopt);
}

std::optional<QString> NoteWriter::writeOver(const FilePath& file, const QString& text, const QString& lastKnownText,
                                             std::optional<quint64> fileSystem) {
    std::optional<QString> refusal;
    sys::ReplaceChecks checks;
    checks.fileSystem = fileSystem;
    checks.goAhead = [&] {
        refusal = keepOtherVersion(file, lastKnownText);
        return !refusal;
    };
    return replace(file, text, checks, refusal);
}

std::optional<quint64> NoteWriter::fileSystemOf(const FilePath& file) {
    if (file.isEmpty()) return std::nullopt;
    return sys::fileSystemOf(toNativePath(file.path()));
}

std::optional<QString> NoteWriter::replace(const FilePath& file, const QString& text, const sys::ReplaceChecks& checks,
                                           const std::optional<QString>& refusal) {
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
    // Whatever fails, the caller hears why: a writer on a lane must never end the app.
    try {
        if (!sys::replaceFileAtomically(toNativePath(file.path()), nextPiece, checks)) return refusal;
    } catch (const std::system_error& failure) {
        return writeFailureCause(failure, file.path());
    } catch (const std::bad_alloc&) {
        return writeFailureCause(std::system_error(ENOMEM, std::generic_category()), file.path());
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    return std::nullopt;
}

std::optional<QString> NoteWriter::keepOtherVersion(const FilePath& file, const QString& lastKnownText) {
    const auto notKept = [&](const QString& why) {
        // Writing now would destroy the other program's text for good.
        return QStringLiteral("The version of \"%1\" changed by another program could not be kept in the Trash: %2")
            .arg(file.fileName(), why);
    };
    std::optional<std::string> kept;  // the version kept last, which the file may still hold
    for (int round = 0; round < kMostVersionsKept; ++round) {
        // Mostly the file still holds what the app last knew: compared as it is read, a long note is not read into
        // memory for it.
        if (textHeldByFile(file, {lastKnownText})) return std::nullopt;
        std::string onDisk;
        try {
            // Never more than a note can be.
            onDisk = sys::readRegularFile(toNativePath(file.path()), sys::kMaxTextFileBytes);
        } catch (const sys::FileTooLarge&) {
            return notKept(QStringLiteral("it is larger than %1 MB").arg(sys::kMaxTextFileBytes >> 20));
        } catch (const std::system_error&) {
            // Gone, unreadable or no file: nothing to keep (the write says why it cannot write a pipe).
            return std::nullopt;
        }
        if (onDisk == kept || holdsText(onDisk, lastKnownText)) return std::nullopt;
        QString why;
        const auto copy = copyToTrash_ ? copyToTrash_(file, toQByteArray(onDisk), &why) : std::nullopt;
        if (!copy) return notKept(why);
        log(QStringLiteral("Kept the version of %1 changed by another program in the Trash as %2")
                .arg(file.fileName(), *copy));
        kept = std::move(onDisk);
    }
    return QStringLiteral("Another program went on changing \"%1\" while its versions were kept in the Trash")
        .arg(file.fileName());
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
