#include "app/shell/StatusBar.h"

#include "app/ui/Theme.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThreadPool>

namespace ombrel {
namespace {

// Whitespace and line breaks (U+000A-U+000D, U+0085, U+2028, U+2029) all have the White_Space property,
// which QChar::isSpace tests; no scalar outside the BMP has it.
bool isSeparator(QChar first) { return first.isSpace(); }

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QLabel(parent) {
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
    QPointer<StatusBar> self(this);
    QThreadPool::globalInstance()->start([self, text = *std::exchange(waiting_, std::nullopt), generation = generation_] {
        const TextCounts counts = count(text);
        QMetaObject::invokeMethod(qApp, [self, counts, generation] {
            if (!self) return;
            self->counting_ = false;
            if (self->generation_ == generation) self->display(counts);
            self->countWaiting();
        }, Qt::QueuedConnection);
    });
}

void StatusBar::display(TextCounts counts) {
    counts_ = counts;
    QLabel::setText(statusText(counts));
    emit countsChanged();
}

}  // namespace ombrel
