#include "app/shell/StatusBar.h"

#include "app/platform/BackgroundWork.h"
#include "app/ui/Theme.h"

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
    display(TextCounts{});
}

TextCounts StatusBar::count(const QString& text) {
    TextCounts counts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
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

QString StatusBar::statusText(TextCounts counts) {
    return QStringLiteral("%1 words \u00B7 %2 characters").arg(counts.words).arg(counts.characters);
}

void StatusBar::setDocumentText(const QString& text) {
    ++generation_;
    if (text.size() <= kBackgroundThreshold) {
        waiting_.reset();
        display(count(text));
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
    background_.run(
        this, [text = *std::exchange(waiting_, std::nullopt)] { return count(text); },
        [this, generation = generation_](TextCounts counts) {
            counting_ = false;
            if (generation_ == generation) display(counts);
            countWaiting();
        });
}

void StatusBar::display(TextCounts counts) {
    counts_ = counts;
    QLabel::setText(statusText(counts));
    emit countsChanged();
}

}  // namespace ombrel
