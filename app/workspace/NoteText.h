// Reading and comparing note texts. Reads are strict UTF-8 (a file with invalid bytes is refused, never shown
// with replacement characters); a leading byte-order mark and the line endings stay in the text, so saving it
// again writes the same bytes. Notes are written by NoteWriter.
#pragma once

#include "app/platform/FilePath.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

// Whether a file of that name is a note: its lower-cased extension is one the index reads.
bool isNoteFileName(const QString& fileName);

// Equality under canonical equivalence: precomposed and decomposed accents are equal.
bool textEquals(const QString& a, const QString& b);

// Where two texts can differ under canonical equivalence: [start, endA) of `a` and [start, endB) of `b`. What lies
// before and after is shared and cut at characters that compose with nothing before them, so it normalizes alike
// in both; textEquals normalizes these stretches alone (for a keystroke's hand-over, a few characters).
struct DifferingStretch {
    qsizetype start = 0;
    qsizetype endA = 0;
    qsizetype endB = 0;
};
DifferingStretch differingStretch(const QString& a, const QString& b);
// The same for two texts known to be equal outside `within` (before its start, and after its ends): only what lies
// inside it is looked at, so that a text told where it was edited is compared in no more than that.
DifferingStretch differingStretch(const QString& a, const QString& b, const DifferingStretch& within);
// Where `a` and `c` can differ, told where `a` and `b` can (`first`) and where `b`, of `sizeB` units, and `c` can
// (`second`): both stretches at once, or one alone when the other pair of texts is equal.
DifferingStretch chainedStretch(const DifferingStretch& first, qsizetype sizeB, const DifferingStretch& second);
// Whether the texts are equal under canonical equivalence, `stretch` being where they can differ (as
// differingStretch finds it): only that stretch is normalized.
bool textEquals(const QString& a, const QString& b, const DifferingStretch& stretch);

// None when the bytes are not valid UTF-8 (also when they end inside a character).
std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes);

// None when the file cannot be read, is no regular file (a pipe is never waited on), is larger than the largest
// note (sys::kMaxTextFileBytes, as the index reads them; nothing of it is read then) or is not valid UTF-8. The
// file is found by its name's own bytes, also when they are not UTF-8. For what stands at the path and is no
// file (a named pipe, a socket, a device, a link that loops) or a file too large, `whyNot` receives a sentence
// that says so.
std::optional<QString> readNoteText(const FilePath& path, QString* whyNot = nullptr);
// The same, for a file likely to hold one of `expected` (the text the app last wrote there): a file that holds one of
// them in UTF-8 gives back that text itself, sharing its data, without decoding the file into a copy of it.
std::optional<QString> readNoteText(const FilePath& path, const QList<QString>& expected);

// Which of `texts` the file at `path` holds in UTF-8, compared a piece at a time as it is read: a long note is
// neither held whole nor decoded. None when it holds none of them, is larger than `maxBytes` or cannot be read.
std::optional<qsizetype> textHeldByFile(const FilePath& path, const QList<QString>& texts,
                                        std::size_t maxBytes = std::string::npos - 1);

// Where a piece of `text` from `from` of at most `units` code units ends when a long text is encoded a piece at a
// time: never between the two halves of a pair, so that the pieces encode to what the whole text does.
qsizetype encodedPieceEnd(QStringView text, qsizetype from, qsizetype units);

// Whether `bytes` are `text` in UTF-8, the text encoded only as far as the bytes reach. Bytes that are no UTF-8
// hold no text, and a text with a lone surrogate is held by none.
bool holdsText(std::string_view bytes, QStringView text);

}  // namespace ombrel
