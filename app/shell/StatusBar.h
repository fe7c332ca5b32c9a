// The status line of the document's bottom bar: "N words · M characters" of the whole text. Characters are
// user-perceived characters (a CR LF pair or an emoji with modifiers is one); words are the runs between
// whitespace and line breaks, so punctuation belongs to its word. A text is counted from the last one counted: only
// the lines where the two differ are counted again. Large notes are counted off the GUI thread. The line is as wide as
// its text would be with every digit the widest one, so a new count repaints the line alone: the bar around it is laid
// out again only when a count gains or loses a digit.
#pragma once

#include "app/workspace/NoteText.h"

#include <QLabel>

#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <array>
#include <optional>

namespace ombrel {

class BackgroundWork;

struct TextCounts {
    qsizetype words = 0;
    qsizetype characters = 0;
    friend bool operator==(const TextCounts&, const TextCounts&) = default;
};

class StatusBar final : public QLabel {
    Q_OBJECT
public:
    // Texts longer than this (UTF-16 units) are counted in the background, one at a time: a text that comes
    // while one is counted waits for it, in place of any that waited. The line keeps its old counts until the new
    // ones arrive. The last text counted stays held, to count the next one from.
    static constexpr qsizetype kBackgroundThreshold = 100'000;
    static constexpr int kPixelSize = 11;

    // The background counts run on `background`, which outlives the line.
    explicit StatusBar(BackgroundWork& background, QWidget* parent = nullptr);

    static TextCounts count(QStringView text);
    // The counts of `text` from those of `before`: where the two differ, their whole lines counted again. Where they
    // differ is found by comparing them, unless `changed` says where they can (`endA` in `before`, `endB` in `text`).
    static TextCounts countFrom(const QString& before, TextCounts beforeCounts, const QString& text,
                                const std::optional<DifferingStretch>& changed = std::nullopt);
    static QString statusText(TextCounts counts);

    // `before` and `changed`: the text it replaced, and where the two can differ, when that is known; a text counted
    // from that one is compared with it there alone.
    void setDocumentText(const QString& text, const QString& before = QString(),
                         const std::optional<DifferingStretch>& changed = std::nullopt);
    TextCounts counts() const { return counts_; }

signals:
    void countsChanged();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void display(TextCounts counts);
    // Fixes the line's size to what its text takes with every digit the widest one.
    void fitText();
    void countWaiting();
    // Lays out `text` in `piece`, unless it shows that text already.
    void setPiece(std::size_t piece, const QString& text);
    // Shapes the ten digits in the line's font.
    void shapeDigits();
    // The line's pieces, side by side with no space between them.
    static std::array<QString, 5> statusPieces(TextCounts counts);

    BackgroundWork& background_;
    TextCounts counts_;
    quint64 generation_ = 0;  // the latest text; older background results are dropped
    // The last text counted, its counts, and the generation it came with.
    QString base_;
    TextCounts baseCounts_;
    quint64 baseGeneration_ = 0;
    std::optional<QString> waiting_;
    std::optional<std::pair<QString, DifferingStretch>> waitingChange_;  // from which text the waiting one came, where
    bool counting_ = false;
    QString fittedFor_;  // the text with its digits made the widest one, as the size was last fixed for; none: a new font
    QChar widestDigit_ = u'0';
    // The line in five pieces: the words count, " words", the separator, the characters count and " characters".
    // Words are shaped once for each font; a count is set from the digits' glyphs, shaped once too, one after
    // another. So a key, which changes a count, shapes nothing: shaping a text takes as long as painting the line.
    struct Piece {
        QString text;
        QTextLayout layout;
        std::optional<QGlyphRun> digits;  // in place of the layout
        qreal advance = 0;
    };
    std::array<Piece, 5> pieces_;
    struct DigitGlyphs {
        QRawFont font;
        std::array<quint32, 10> glyph{};
        std::array<qreal, 10> advance{};
        qreal baseline = 0;
    };
    std::optional<DigitGlyphs> digitGlyphs_;  // none: the font does not shape them as one run of ten glyphs
};

}  // namespace ombrel
