#include "app/workspace/NoteText.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/LargeTextBuffer.h"
#include "core/editing/TextRange.h"
#include "core/index/NoteFileName.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/Utf8File.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace ombrel {
namespace {

// Below U+0300 every character has a normalization boundary before it: it composes with nothing in front of it,
// so a text cut there normalizes piece by piece to what it normalizes to whole.
bool boundaryAt(QStringView text, qsizetype i) { return i == text.size() || text[i].unicode() < 0x300; }

// Texts are normalized this many code units at a time (up to the next boundary), so that two that differ early
// stop early, and no copy of a whole long text is made.
constexpr qsizetype kNormalizedPiece = 4096;

qsizetype pieceEnd(QStringView text, qsizetype from) {
    qsizetype end = std::min(text.size(), from + kNormalizedPiece);
    while (!boundaryAt(text, end)) ++end;
    return end;
}

// Whether the two texts are equal once normalized to NFC, comparing piece by piece.
bool normalizedEqual(QStringView a, QStringView b) {
    QString pendingA, pendingB;  // normalized, not compared yet
    qsizetype nextA = 0, nextB = 0;
    const auto refill = [](QStringView text, qsizetype& next, QString& pending) {
        if (!pending.isEmpty() || next == text.size()) return;
        const qsizetype end = pieceEnd(text, next);
        pending = text.sliced(next, end - next).toString().normalized(QString::NormalizationForm_C);
        next = end;
    };
    for (;;) {
        refill(a, nextA, pendingA);
        refill(b, nextB, pendingB);
        const qsizetype common = std::min(pendingA.size(), pendingB.size());
        if (common == 0) return pendingA.isEmpty() && pendingB.isEmpty();
        if (QStringView(pendingA).first(common) != QStringView(pendingB).first(common)) return false;
        pendingA.remove(0, common);
        pendingB.remove(0, common);
    }
}

// Compares bytes taken a piece at a time with `text` in UTF-8, encoding only as much of the text as the bytes reach:
// a long note is never converted whole, and bytes that differ early stop early.
class Utf8Match {
public:
    explicit Utf8Match(QStringView text) : text_(text), encoded_(new char[kEncodedRoom]) {}

    // False once the bytes so far differ from the text's start (and for every piece after).
    bool take(std::string_view bytes) {
        while (!differs_ && !bytes.empty()) {
            if (used_ == size_ && !encodeMore()) differs_ = true;  // more bytes than the text has
            const std::size_t common = std::min(bytes.size(), size_ - used_);
            if (differs_ || std::memcmp(bytes.data(), encoded_.get() + used_, common) != 0) {
                differs_ = true;
                break;
            }
            used_ += common;
            bytes.remove_prefix(common);
        }
        return !differs_;
    }
    // Whether the bytes taken are the whole text.
    bool matchesWhole() const { return !differs_ && used_ == size_ && next_ == text_.size(); }

private:
    static constexpr qsizetype kUnits = 4096;
    static constexpr std::size_t kEncodedRoom = 3 * kUnits;  // a unit encodes to at most 3 bytes

    bool encodeMore() {
        if (next_ == text_.size()) return false;
        const qsizetype end = encodedPieceEnd(text_, next_, kUnits);
        // Stateless: a lone surrogate is an error, and a text holding one is held by no bytes.
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        const char* out = encoder.appendToBuffer(encoded_.get(), text_.sliced(next_, end - next_));
        if (encoder.hasError()) return false;
        size_ = std::size_t(out - encoded_.get());
        used_ = 0;
        next_ = end;
        return true;
    }

    QStringView text_;
    std::unique_ptr<char[]> encoded_;
    std::size_t size_ = 0, used_ = 0;  // encoded bytes, and how many of them were compared
    qsizetype next_ = 0;               // the first unit not encoded yet
    bool differs_ = false;
};

}  // namespace

bool isNoteFileName(const QString& fileName) { return NoteFileName::isNote(toStdString(fileName)); }

DifferingStretch differingStretch(const QString& a, const QString& b) {
    return differingStretch(a, b, {0, a.size(), b.size()});
}

DifferingStretch differingStretch(const QString& a, const QString& b, const DifferingStretch& within) {
    const auto from = std::size_t(within.start);
    const std::u16string_view x = toU16View(a).substr(from, std::size_t(within.endA - within.start));
    const std::u16string_view y = toU16View(b).substr(from, std::size_t(within.endB - within.start));
    auto start = within.start + qsizetype(editing::commonPrefixLength(x, y));
    while (start > 0 && !(boundaryAt(a, start) && boundaryAt(b, start))) --start;
    const auto sharedWithin = qsizetype(std::min(x.size(), y.size())) - std::max<qsizetype>(start - within.start, 0);
    auto shared = qsizetype(editing::commonSuffixLength(x, y, std::size_t(sharedWithin))) + (a.size() - within.endA);
    shared = std::min(shared, std::min(a.size(), b.size()) - start);
    while (shared > 0 && !boundaryAt(a, a.size() - shared)) --shared;
    return {start, a.size() - shared, b.size() - shared};
}

DifferingStretch chainedStretch(const DifferingStretch& first, qsizetype sizeB, const DifferingStretch& second) {
    const auto equal = [](const DifferingStretch& s) { return s.endA == s.start && s.endB == s.start; };
    if (equal(second)) return first;
    if (equal(first)) return second;
    // The end all three texts share: the shorter of the two ends shared.
    const qsizetype sameEnd = std::min(sizeB - first.endB, sizeB - second.endA);
    return {std::min(first.start, second.start), first.endA + (sizeB - first.endB) - sameEnd,
            second.endB + (sizeB - second.endA) - sameEnd};
}

bool textEquals(const QString& a, const QString& b, const DifferingStretch& stretch) {
    // Only where the texts differ can they normalize differently.
    return normalizedEqual(QStringView(a).sliced(stretch.start, stretch.endA - stretch.start),
                           QStringView(b).sliced(stretch.start, stretch.endB - stretch.start));
}

bool textEquals(const QString& a, const QString& b) { return a == b || textEquals(a, b, differingStretch(a, b)); }

std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes) {
    // Stateless: bytes that end inside a character count as an error instead of waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    // Never more units than bytes: a character of four bytes takes two units, every other at most one per byte.
    QString text = largeTextBuffer(bytes.size());
    const QChar* end = decoder.appendToBuffer(text.data(), bytes);
    if (decoder.hasError()) return std::nullopt;
    text.truncate(end - text.constData());
    return text;
}

namespace {

// The file's bytes, or none (with `whyNot` as readNoteText says).
std::optional<std::string> readNoteBytes(const FilePath& path, QString* whyNot) {
    if (path.isEmpty()) return std::nullopt;
    try {
        // By the name's own bytes, and never waiting on a pipe or a device that stands where a note would.
        return sys::readRegularFile(toNativePath(path.path()), sys::kMaxTextFileBytes);
    } catch (const sys::NotAFile& e) {
        if (whyNot)
            *whyNot = QStringLiteral("\"%1\" cannot be opened: it is %2.").arg(path.fileName(), toQString(e.kind()));
    } catch (const sys::FileTooLarge&) {
        if (whyNot) {
            *whyNot = QStringLiteral("\"%1\" cannot be opened: it is larger than %2 MB.")
                          .arg(path.fileName())
                          .arg(sys::kMaxTextFileBytes >> 20);
        }
    } catch (const std::system_error&) {
    }
    return std::nullopt;
}

std::optional<QString> decoded(const std::string& bytes) {
    return decodeUtf8Strictly(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

std::optional<QString> readNoteText(const FilePath& path, QString* whyNot) {
    const std::optional<std::string> bytes = readNoteBytes(path, whyNot);
    return bytes ? decoded(*bytes) : std::nullopt;
}

std::optional<QString> readNoteText(const FilePath& path, const QList<QString>& expected) {
    if (const std::optional<qsizetype> held = textHeldByFile(path, expected, sys::kMaxTextFileBytes))
        return expected[*held];
    // Read again whole: what a file holding none of them holds now.
    return readNoteText(path);
}

std::optional<qsizetype> textHeldByFile(const FilePath& path, const QList<QString>& texts, std::size_t maxBytes) {
    if (path.isEmpty() || texts.isEmpty()) return std::nullopt;
    std::vector<Utf8Match> matches(texts.begin(), texts.end());
    std::size_t read = 0;
    try {
        const bool whole = sys::readRegularFileInPieces(toNativePath(path.path()), [&](std::string_view piece) {
            read += piece.size();
            bool any = false;
            for (Utf8Match& match : matches) any = match.take(piece) || any;
            return any && read <= maxBytes;
        });
        if (!whole) return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (matches[i].matchesWhole()) return qsizetype(i);
    }
    return std::nullopt;
}

qsizetype encodedPieceEnd(QStringView text, qsizetype from, qsizetype units) {
    qsizetype end = std::min(text.size(), from + units);
    if (end < text.size() && end - from > 1 && text[end - 1].isHighSurrogate()) --end;
    return end;
}

bool holdsText(std::string_view bytes, QStringView text) {
    Utf8Match match(text);
    return match.take(bytes) && match.matchesWhole();
}

}  // namespace ombrel
