/*
 * Counts the words and characters of a text and paints them as one centred line. setDocumentText
 * counts short texts at once and long ones in the background, starting from the last counted text
 * and its counts, so that where it saves work just the lines around a change are read. display
 * then stores the pieces of the line ready shaped for paintEvent, with numbers put together from
 * digits shaped once per font. A generation number tells whether a finished count still belongs to
 * the newest text.
 */
#include "app/shell/StatusBar.h"

#include "app/platform/BackgroundWork.h"
#include "app/editor/EditorText.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace ombrel {
namespace {

// Whitespace and line breaks (U+000A-U+000D, U+0085, U+2028, U+2029) all have the White_Space property,
// which QChar::isSpace tests; no scalar outside the BMP has it.
bool isSeparator(QChar first) { return first.isSpace(); }

QString joined(const std::array<QString, 5>& pieces) {
    QString text;
    for (const QString& piece : pieces) text += piece;
    return text;
}

}  // namespace

StatusBar::StatusBar(BackgroundWork& background, QWidget* parent) : QLabel(parent), background_(background) {
    QFont f = Theme::systemFont(kPixelSize);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    QLabel::setFont(f);
    shapeDigits();
    setForegroundRole(QPalette::PlaceholderText);
    setObjectName(QStringLiteral("statusLine"));
    setAlignment(Qt::AlignCenter);
    display(TextCounts{});
}

// Walks the text by grapheme clusters, so a letter with a combining accent is one character. A
// word begins at a non-separator that follows a separator or the start of the text: "a b" with a
// line feed after it gives 2 words and 4 characters.
TextCounts StatusBar::count(QStringView text) {
    TextCounts counts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    bool inWord = false;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = graphemes.toNextBoundary();
        // The finder returns -1 when it has no further boundary; the rest then counts as one
        // character and the loop still ends.
        if (end <= start) end = text.size();
        ++counts.characters;
        // The first code unit of a cluster decides for the whole cluster.
        const bool separator = isSeparator(text.at(start));
        if (!separator && !inWord) ++counts.words;
        inWord = !separator;
        start = end;
    }
    return counts;
}

// Widens the changed stretch to whole lines in both texts, takes the counts of the old lines off
// and adds those of the new. If the second line of "ab", "cd" (2 words, 5 characters with the line
// feed) becomes "c d", 1 word and 2 characters go, 2 words and 3 characters come, which gives 3
// and 6. beforeCounts must be the counts of `before`, and `changed` must describe the way from
// `before` to `text`.
TextCounts StatusBar::countFrom(const QString& before, TextCounts beforeCounts, const QString& text,
                                 const std::optional<DifferingStretch>& changed) {
    // A shared buffer proves the texts equal without reading either.
    if (before.isSharedWith(text)) return beforeCounts;
    // A line feed ends a word and a character in every text, so the counts of the lines before and after the
    // stretch that changed stay as they were.
    const auto [start, oldEnd, newEnd] =
        changed ? ChangedMiddle{changed->start, changed->endA, changed->endB} : changedMiddle(before, text);
    // A start of 0 is handled apart, because lastIndexOf takes -1 as the last character of the
    // text.
    const qsizetype from = start == 0 ? 0 : before.lastIndexOf(u'\n', start - 1) + 1;
    const auto lineEnd = [](const QString& in, qsizetype at) {
        const qsizetype feed = in.indexOf(u'\n', at);
        return feed < 0 ? in.size() : feed + 1;
    };
    const qsizetype oldTo = lineEnd(before, oldEnd), newTo = lineEnd(text, newEnd);
    // When both stretches together are as long as the new text, counting that text outright costs
    // no more.
    if ((oldTo - from) + (newTo - from) >= text.size()) return count(text);
    const TextCounts gone = count(QStringView(before).sliced(from, oldTo - from));
    const TextCounts come = count(QStringView(text).sliced(from, newTo - from));
    return {beforeCounts.words - gone.words + come.words, beforeCounts.characters - gone.characters + come.characters};
}

std::array<QString, 5> StatusBar::statusPieces(TextCounts counts) {
    return {QString::number(counts.words), QStringLiteral(" words"), QStringLiteral(" \u00B7 "),
            QString::number(counts.characters), QStringLiteral(" characters")};
}

QString StatusBar::statusText(TextCounts counts) { return joined(statusPieces(counts)); }

void StatusBar::setDocumentText(const QString& text, const QString& before,
                                const std::optional<DifferingStretch>& changed) {
    // Outdates a count that is still running: its result will not be displayed, nor will it
    // replace the base once a short text has been counted below.
    ++generation_;
    if (text.size() <= kBackgroundThreshold) {
        waiting_.reset();
        waitingChange_.reset();
        // The stretch is valid only if the base is the very text it starts from; otherwise
        // countFrom looks for the difference itself.
        baseCounts_ = countFrom(base_, baseCounts_, text, base_.isSharedWith(before) ? changed : std::nullopt);
        base_ = text;
        baseGeneration_ = generation_;
        display(baseCounts_);
        return;
    }
    // Typing in a long note hands a new text over after every pause: a count for each would keep the cores busy
    // and every version of the text alive until its count ends.
    waiting_ = text;
    waitingChange_.reset();
    if (changed) waitingChange_.emplace(before, *changed);
    if (!counting_) countWaiting();
}

// Starts the count of the waiting text and is called again at the end of each count, until nothing
// waits. A text that was replaced in waiting_ during a count is never counted.
void StatusBar::countWaiting() {
    if (!waiting_) return;
    counting_ = true;
    struct Counted {
        QString text;
        TextCounts counts;
    };
    // Told where the text changed from the base, the count compares no more than that.
    std::optional<DifferingStretch> changed;
    // When two texts arrive during one count, the change of the second starts from the first,
    // which never became the base, so the stretch is dropped.
    if (waitingChange_ && waitingChange_->first.isSharedWith(base_)) changed = waitingChange_->second;
    waitingChange_.reset();
    // The count works on copies of the strings, which share their buffers, and so touches no
    // member of the label. waiting_ is emptied here, so that the next call finds only newer text.
    background_.run(
        this,
        [base = base_, baseCounts = baseCounts_, text = *std::exchange(waiting_, std::nullopt), changed] {
            return Counted{text, countFrom(base, baseCounts, text, changed)};
        },
        [this, generation = generation_](const Counted& counted) {
            counting_ = false;
            // The newest text counted is the base of the next count.
            if (generation > baseGeneration_) {
                base_ = counted.text;
                baseCounts_ = counted.counts;
                baseGeneration_ = generation;
            }
            // If a newer text has arrived meanwhile, these counts may still serve as a base but
            // are not shown.
            if (generation_ == generation) display(counted.counts);
            countWaiting();
        });
}

void StatusBar::display(TextCounts counts) {
    counts_ = counts;
    // A label of fixed size asks no layout of its parent when its text changes.
    const std::array<QString, 5> pieces = statusPieces(counts);
    // Keeps text() correct for fitText and other readers, while paintEvent draws the pieces.
    QLabel::setText(joined(pieces));
    for (std::size_t i = 0; i < pieces.size(); ++i) setPiece(i, pieces[i]);
    fitText();
    emit countsChanged();
}

// Measures the line with each digit replaced by the font's widest one, so the label keeps its size
// while the number of digits stays the same: 12 and 98 words need equal room, 100 words need more.
// An empty fittedFor_ stands for a new font, whose digits have to be measured first.
void StatusBar::fitText() {
    if (fittedFor_.isEmpty()) {  // a new font
        const QFontMetrics metrics(font());
        widestDigit_ = u'0';
        for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
            if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit_)) widestDigit_ = QChar(digit);
        }
    }
    QString fitted = text();
    for (QChar& c : fitted) {
        if (c.isDigit()) c = widestDigit_;
    }
    if (fitted == fittedFor_) return;
    fittedFor_ = fitted;
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // A pixel more than the advance: the painted text rounds to whole pixels.
    setFixedSize(metrics.horizontalAdvance(fitted) + 1 + margins.left() + margins.right() + 2 * margin(),
                 metrics.height() + margins.top() + margins.bottom() + 2 * margin());
}

// Shapes the ten digits once and keeps the glyph and advance of each. If the font does not yield a
// single run of ten glyphs, digitGlyphs_ stays empty and numbers are laid out as ordinary text.
void StatusBar::shapeDigits() {
    digitGlyphs_.reset();
    QTextLayout layout(QStringLiteral("0123456789"), font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    const QList<QGlyphRun> runs = line.glyphRuns();
    if (runs.size() != 1 || runs.front().glyphIndexes().size() != 10) return;
    const QList<quint32> glyphs = runs.front().glyphIndexes();
    const QList<QPointF> positions = runs.front().positions();
    DigitGlyphs digits;
    digits.font = runs.front().rawFont();
    for (std::size_t i = 0; i < 10; ++i) {
        digits.glyph[i] = glyphs[qsizetype(i)];
        // An advance is the distance to the next glyph, which includes the letter spacing; the
        // last digit reaches to the end of the line.
        const qreal next = i + 1 < 10 ? positions[qsizetype(i + 1)].x() : line.horizontalAdvance();
        digits.advance[i] = next - positions[qsizetype(i)].x();
    }
    digits.baseline = positions.front().y();
    digitGlyphs_ = digits;
}

// Prepares one piece of the line for painting. A piece whose text is unchanged keeps its shape, so
// the fixed words are laid out once per font and new counts touch just the numbers.
void StatusBar::setPiece(std::size_t index, const QString& text) {
    Piece& piece = pieces_[index];
    if (piece.text == text) return;  // a new font clears the texts
    piece.text = text;
    const bool number = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (number && digitGlyphs_) {
        QList<quint32> glyphs;
        QList<QPointF> positions;
        qreal x = 0;
        for (QChar c : text) {
            const std::size_t digit = std::size_t(c.unicode() - u'0');
            glyphs.append(digitGlyphs_->glyph[digit]);
            positions.append(QPointF(x, digitGlyphs_->baseline));
            x += digitGlyphs_->advance[digit];
        }
        QGlyphRun run;
        run.setRawFont(digitGlyphs_->font);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        piece.digits = run;
        piece.advance = x;
        return;
    }
    // paintEvent prefers a glyph run to the layout, so a run left from an earlier text has to go.
    piece.digits.reset();
    piece.layout.setText(text);
    piece.layout.setFont(font());
    piece.layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    piece.layout.setTextOption(option);
    piece.layout.beginLayout();
    QTextLine line = piece.layout.createLine();
    piece.layout.endLayout();
    piece.advance = line.isValid() ? line.horizontalAdvance() : 0;
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    const QRectF area = QRectF(contentsRect()).adjusted(margin(), margin(), -margin(), -margin());
    qreal width = 0;
    for (const Piece& piece : pieces_) width += piece.advance;
    const QTextLine words = pieces_[1].layout.lineAt(0);
    // The piece with " words" is never built from digit glyphs, so its layout supplies the line
    // height for all the pieces.
    const qreal height = words.isValid() ? words.height() : QFontMetricsF(font()).height();
    // Centred as the label centres its text, on whole pixels.
    qreal x = std::round(area.left() + (area.width() - width) / 2);
    const qreal y = std::round(area.top() + (area.height() - height) / 2);
    for (const Piece& piece : pieces_) {
        if (piece.digits) painter.drawGlyphRun(QPointF(x, y), *piece.digits);
        else piece.layout.draw(&painter, QPointF(x, y));
        x += piece.advance;
    }
}

void StatusBar::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        shapeDigits();
        // setPiece skips equal text, so each text is taken out of its piece and handed in again to
        // force new shaping. shapeDigits must run first, since the numbers are built from its
        // glyphs.
        for (std::size_t i = 0; i < pieces_.size(); ++i) setPiece(i, std::exchange(pieces_[i].text, QString()));
        fittedFor_.clear();
        fitText();
    }
}

}  // namespace ombrel
