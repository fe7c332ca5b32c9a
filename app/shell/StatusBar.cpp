#include "app/shell/StatusBar.h"

#include "app/platform/BackgroundWork.h"
#include "app/editor/EditorText.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextBoundaryFinder>

namespace ombrel {
namespace {

// Whitespace and line breaks (U+000A-U+000D, U+0085, U+2028, U+2029) all have the White_Space property,
// which QChar::isSpace tests; no scalar outside the BMP has it.
bool isSeparator(QChar first) { return first.isSpace(); }

}  // namespace

StatusBar::StatusBar(BackgroundWork& background, QWidget* parent) : QLabel(parent), background_(background) {
    QFont f = Theme::systemFont(kPixelSize);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    QLabel::setFont(f);
    setForegroundRole(QPalette::PlaceholderText);
    setObjectName(QStringLiteral("statusLine"));
    setAlignment(Qt::AlignCenter);
    display(TextCounts{});
}

TextCounts StatusBar::count(QStringView text) {
    TextCounts counts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    bool inWord = false;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start) end = text.size();
        ++counts.characters;
        const bool separator = isSeparator(text.at(start));
        if (!separator && !inWord) ++counts.words;
        inWord = !separator;
        start = end;
    }
    return counts;
}

TextCounts StatusBar::countFrom(const QString& before, TextCounts beforeCounts, const QString& text) {
    if (before.isSharedWith(text)) return beforeCounts;
    // A line feed ends a word and a character in every text, so the counts of the lines before and after the
    // stretch that changed stay as they were.
    const auto [start, oldEnd, newEnd] = changedMiddle(before, text);
    const qsizetype from = start == 0 ? 0 : before.lastIndexOf(u'\n', start - 1) + 1;
    const auto lineEnd = [](const QString& in, qsizetype at) {
        const qsizetype feed = in.indexOf(u'\n', at);
        return feed < 0 ? in.size() : feed + 1;
    };
    const qsizetype oldTo = lineEnd(before, oldEnd), newTo = lineEnd(text, newEnd);
    if ((oldTo - from) + (newTo - from) >= text.size()) return count(text);
    const TextCounts gone = count(QStringView(before).sliced(from, oldTo - from));
    const TextCounts come = count(QStringView(text).sliced(from, newTo - from));
    return {beforeCounts.words - gone.words + come.words, beforeCounts.characters - gone.characters + come.characters};
}

QString StatusBar::statusText(TextCounts counts) {
    return QStringLiteral("%1 words \u00B7 %2 characters").arg(counts.words).arg(counts.characters);
}

void StatusBar::setDocumentText(const QString& text) {
    ++generation_;
    if (text.size() <= kBackgroundThreshold) {
        waiting_.reset();
        baseCounts_ = countFrom(base_, baseCounts_, text);
        base_ = text;
        baseGeneration_ = generation_;
        display(baseCounts_);
        return;
    }
    // Typing in a long note hands a new text over after every pause: a count for each would keep the cores busy
    // and every version of the text alive until its count ends.
    waiting_ = text;
    if (!counting_) countWaiting();
}

void StatusBar::countWaiting() {
    if (!waiting_) return;
    counting_ = true;
    struct Counted {
        QString text;
        TextCounts counts;
    };
    background_.run(
        this,
        [base = base_, baseCounts = baseCounts_, text = *std::exchange(waiting_, std::nullopt)] {
            return Counted{text, countFrom(base, baseCounts, text)};
        },
        [this, generation = generation_](const Counted& counted) {
            counting_ = false;
            // The newest text counted is the base of the next count.
            if (generation > baseGeneration_) {
                base_ = counted.text;
                baseCounts_ = counted.counts;
                baseGeneration_ = generation;
            }
            if (generation_ == generation) display(counted.counts);
            countWaiting();
        });
}

void StatusBar::display(TextCounts counts) {
    counts_ = counts;
    // A label of fixed size asks no layout of its parent when its text changes.
    QLabel::setText(statusText(counts));
    fitText();
    emit countsChanged();
}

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

void StatusBar::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fittedFor_.clear();
        fitText();
    }
}

}  // namespace ombrel
