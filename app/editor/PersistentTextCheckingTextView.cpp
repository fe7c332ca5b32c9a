#include "app/editor/PersistentTextCheckingTextView.h"

#include "app/platform/Preferences.h"
#include "app/platform/SpellChecker.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>

namespace ombrel {
namespace {

using editing::TextRange;

// The spell-check underline: the red a desktop uses for misspelled words.
const QColor kMisspelledColor(232, 58, 48);

bool storedSwitch(const Preferences& preferences, const char* key, bool fallback) {
    return preferences.optionalBool(QString::fromLatin1(key)).value_or(fallback);
}

}  // namespace

QList<TextRange> addressRuns(QStringView text, qint64* examined) {
    QList<TextRange> runs;
    qint64 looked = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace()) ++i;
        const qsizetype start = i;
        while (i < text.size() && !text[i].isSpace()) ++i;
        const QStringView token = text.sliced(start, i - start);
        looked += 4 * token.size();  // the walk over it and the three searches
        if (token.contains(u"://") || token.contains(u"www.") || token.contains(u'@')) {
            runs.append({int32_t(start), int32_t(i - start)});
        }
    }
    if (examined) *examined += looked;
    return runs;
}

QList<TextRange> checkableWords(QStringView text, qint64* examined) {
    QList<TextRange> words;
    // Each run of non-blank characters is looked at once, however many words it holds: a long line of
    // punctuated text without blanks would otherwise be walked again for every word in it.
    const QList<TextRange> addresses = addressRuns(text, examined);
    auto address = addresses.cbegin();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; start = end, end = finder.toNextBoundary()) {
        if (end <= start) continue;
        const QStringView word = text.sliced(start, end - start);
        if (!word.front().isLetter()) continue;
        if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit() || c == u'_'; })) continue;
        while (address != addresses.cend() && address->end() <= start) ++address;
        if (address != addresses.cend() && address->location < end) continue;  // part of an address
        words.append({int32_t(start), int32_t(end - start)});
    }
    return words;
}

bool keepBeforeAddedText(QTextCursor& cursor, int end) {
    if (cursor.isNull() || std::max(cursor.anchor(), cursor.position()) <= end) return false;
    const int position = std::min(cursor.position(), end);
    cursor.setPosition(std::min(cursor.anchor(), end));
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    return true;
}

std::span<const PersistentTextCheckingTextView::SpellingMenuItem> PersistentTextCheckingTextView::spellingMenuItems() {
    static const SpellingMenuItem items[] = {
        {"Show Spelling and Grammar", QKeySequence(Qt::CTRL | Qt::Key_Colon), "showGuessPanel", nullptr},
        {"Check Document Now", QKeySequence(Qt::CTRL | Qt::Key_Semicolon), "checkSpelling", nullptr},
        {nullptr, {}, nullptr, nullptr},
        {"Check Spelling While Typing", {}, "toggleContinuousSpellChecking", "continuousSpellCheckingEnabled"},
        {"Check Grammar With Spelling", {}, "toggleGrammarChecking", "grammarCheckingEnabled"},
        {"Correct Spelling Automatically", {}, "toggleAutomaticSpellingCorrection", "automaticSpellingCorrectionEnabled"},
    };
    return items;
}

PersistentTextCheckingTextView::PersistentTextCheckingTextView(Preferences& preferences,
                                                               std::shared_ptr<SpellChecker> spellChecker,
                                                               QWidget* parent)
    : QPlainTextEdit(parent), preferences_(preferences), spellChecker_(std::move(spellChecker)) {
    spellTimer_.setSingleShot(true);
    spellTimer_.setInterval(kSpellCheckDelayMs);
    connect(&spellTimer_, &QTimer::timeout, this, &PersistentTextCheckingTextView::checkVisibleSpelling);
    const auto schedule = [this] {
        if (continuousSpellChecking_) spellTimer_.start();
    };
    connect(this, &QPlainTextEdit::textChanged, &spellTimer_, schedule);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, &spellTimer_, schedule);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PersistentTextCheckingTextView::keepCaretLineShaped);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        const QTextCursor caret = textCursor();
        if (typingAt_ >= 0 && (caret.hasSelection() || caret.position() != typingAt_)) endTyping();
    });
}

void PersistentTextCheckingTextView::keyPressEvent(QKeyEvent* event) {
    // Alt with a key that no menu or shortcut took types nothing, as in the desktop's other editors. AltGr, which
    // types a layout's further characters, comes as a group switch and is typed as usual.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers.testFlag(Qt::AltModifier) && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) &&
        !modifiers.testFlag(Qt::GroupSwitchModifier) && !event->text().isEmpty() && event->text().front().isPrint()) {
        event->ignore();
        return;
    }
    const int revision = document()->revision();
    QPlainTextEdit::keyPressEvent(event);
    // A key that changes nothing (Shift for a capital) leaves the word being typed as it is.
    if (document()->revision() == revision) return;
    // Letters and marks typed, or taken out with Backspace and Delete, write the word at the caret; a paste, a
    // Return or a command does not.
    const QString typed = event->text();
    noteTyping((!typed.isEmpty() && typed.front().isPrint()) || event->key() == Qt::Key_Backspace ||
               event->key() == Qt::Key_Delete);
}

void PersistentTextCheckingTextView::inputMethodEvent(QInputMethodEvent* event) {
    const int revision = document()->revision();
    QPlainTextEdit::inputMethodEvent(event);
    // A text still being composed is not in the document yet.
    if (document()->revision() != revision) noteTyping(true);
}

void PersistentTextCheckingTextView::focusOutEvent(QFocusEvent* event) {
    endTyping();
    QPlainTextEdit::focusOutEvent(event);
}

void PersistentTextCheckingTextView::noteTyping(bool typed) {
    const QTextCursor caret = textCursor();
    if (typed && !caret.hasSelection()) typingAt_ = caret.position();
    else endTyping();
}

void PersistentTextCheckingTextView::endTyping() {
    if (typingAt_ < 0) return;
    const int at = std::min(typingAt_, document()->characterCount() - 1);
    typingAt_ = -1;
    // The word's block is read again with the next pass.
    if (spelling_.valid) {
        spelling_.edited = spelling_.edited < 0 ? at : std::min(spelling_.edited, at);
        spelling_.editedEnd = std::max(spelling_.editedEnd, at);
    }
    if (continuousSpellChecking_) spellTimer_.start();
}

int PersistentTextCheckingTextView::typingOffsetIn(const QTextBlock& block) const {
    if (typingAt_ < block.position() || typingAt_ >= block.position() + block.length()) return -1;
    return typingAt_ - block.position();
}

void PersistentTextCheckingTextView::keepCaretLineShaped() {
    // Qt shapes a line's text again for every paint of it and every measure in it, and lets the shapes go after
    // each paint. The caret's line is painted at each key and each blink of the caret, with the lines above and
    // below it, whose rectangles touch the one painted, and measured for the caret and the spelling marks: those
    // three keep their shapes. Short lines only, so a long note holds no more memory.
    constexpr int kLongestKeptLine = 10000;
    const QTextBlock caretBlock = textCursor().block();
    if (!shapedLines_.isNull() && shapedLines_.document() == document() && shapedLines_.block() == caretBlock) return;
    const auto keep = [](const QTextBlock& around, bool kept) {
        for (const QTextBlock& block : {around.previous(), around, around.next()}) {
            if (block.isValid() && (!kept || block.length() <= kLongestKeptLine)) block.layout()->setCacheEnabled(kept);
        }
    };
    if (!shapedLines_.isNull()) keep(shapedLines_.block(), false);
    shapedLines_ = QTextCursor();
    if (!caretBlock.isValid()) return;
    keep(caretBlock, true);
    shapedLines_ = QTextCursor(caretBlock);
}

void PersistentTextCheckingTextView::applyStoredTextChecking(PersistentTextCheckingTextView& view) {
    view.setContinuousSpellCheckingEnabled(storedSwitch(view.preferences_, kContinuousSpellCheckingKey, true));
    view.setGrammarCheckingEnabled(storedSwitch(view.preferences_, kGrammarCheckingKey, true));
    view.setAutomaticSpellingCorrectionEnabled(storedSwitch(view.preferences_, kAutomaticSpellingCorrectionKey, false));
}

void PersistentTextCheckingTextView::saveTextCheckingSettings() {
    preferences_.setBool(QString::fromLatin1(kContinuousSpellCheckingKey), continuousSpellChecking_);
    preferences_.setBool(QString::fromLatin1(kGrammarCheckingKey), grammarChecking_);
    preferences_.setBool(QString::fromLatin1(kAutomaticSpellingCorrectionKey), automaticSpellingCorrection_);
}

void PersistentTextCheckingTextView::setContinuousSpellCheckingEnabled(bool enabled) {
    continuousSpellChecking_ = enabled;
    if (enabled) {
        spellTimer_.start();
    } else {
        spellTimer_.stop();
        spelling_.valid = false;
        setOverlay(Overlay::spelling, {});
    }
}

void PersistentTextCheckingTextView::toggleContinuousSpellChecking() {
    setContinuousSpellCheckingEnabled(!continuousSpellChecking_);
    saveTextCheckingSettings();
}

void PersistentTextCheckingTextView::toggleGrammarChecking() {
    setGrammarCheckingEnabled(!grammarChecking_);
    saveTextCheckingSettings();
}

void PersistentTextCheckingTextView::toggleAutomaticSpellingCorrection() {
    setAutomaticSpellingCorrectionEnabled(!automaticSpellingCorrection_);
    saveTextCheckingSettings();
}

bool PersistentTextCheckingTextView::validateCommand(const QString& slot) const {
    if (slot == QLatin1String("checkSpelling")) return spellChecker_ && spellChecker_->isAvailable();
    // No guess panel, no grammar service and no automatic correction here: the items only show the switches.
    if (slot == QLatin1String("showGuessPanel") || slot == QLatin1String("toggleGrammarChecking") ||
        slot == QLatin1String("toggleAutomaticSpellingCorrection")) {
        return false;
    }
    return true;
}

void PersistentTextCheckingTextView::showDocument(QTextDocument* document) {
    for (auto& selections : overlays_) selections.clear();
    spelling_.valid = false;
    typingAt_ = -1;
    knownWords_.clear();
    knownLines_.clear();
    // The caret's width is kept by the shown document's layout, so every document gets it again.
    const int caretWidth = cursorWidth();
    setDocument(document);
    setCursorWidth(caretWidth);
    keepCaretLineShaped();
    refreshOverlays();
    if (continuousSpellChecking_) spellTimer_.start();
}

void PersistentTextCheckingTextView::setOverlay(Overlay overlay, QList<QTextEdit::ExtraSelection> selections) {
    QList<QTextEdit::ExtraSelection>& layer = overlays_[static_cast<std::size_t>(overlay)];
    if (overlay == Overlay::spelling) {
        const QList<QTextEdit::ExtraSelection> before = std::exchange(layer, std::move(selections));
        updateChangedSpellingMarks(before);
        return;
    }
    layer = std::move(selections);
    refreshOverlays();
}

void PersistentTextCheckingTextView::updateChangedSpellingMarks(const QList<QTextEdit::ExtraSelection>& before) {
    const auto spanOf = [](const QTextEdit::ExtraSelection& mark) {
        return std::pair(mark.cursor.selectionStart(), mark.cursor.selectionEnd());
    };
    std::vector<std::pair<int, int>> old, now, changed;
    for (const QTextEdit::ExtraSelection& mark : before) old.push_back(spanOf(mark));
    for (const QTextEdit::ExtraSelection& mark : overlay(Overlay::spelling)) now.push_back(spanOf(mark));
    std::sort(old.begin(), old.end());
    std::sort(now.begin(), now.end());
    std::set_symmetric_difference(old.begin(), old.end(), now.begin(), now.end(), std::back_inserter(changed));
    if (changed.empty()) return;
    std::sort(changed.begin(), changed.end());
    forEachShownBlock(viewport()->height(), [&](const QTextBlock& block, const QRectF& rect) {
        const int end = block.position() + block.length();
        const auto first = std::lower_bound(changed.begin(), changed.end(), std::pair(block.position(), 0));
        if (first != changed.end() && first->first < end) viewport()->update(rect.toAlignedRect());
        return true;
    });
}

void PersistentTextCheckingTextView::paintEvent(QPaintEvent* event) {
    // Measured before the text is drawn: the text's drawing shapes the lines once more and then lets the shapes go,
    // and would leave each mark's measure to shape its line again.
    const std::vector<SpellingWave> waves = spellingWaves(event->rect());
    QPlainTextEdit::paintEvent(event);
    if (waves.empty()) return;
    QPainter painter(viewport());
    for (const SpellingWave& wave : waves) {
        const QPixmap& tile = wavePixmap(wave.radius, viewport()->devicePixelRatioF());
        const qreal height = tile.height() / tile.devicePixelRatio();
        painter.setBrushOrigin(QPointF(0, wave.top));
        painter.fillRect(QRectF(wave.left, wave.top, wave.right - wave.left, height), QBrush(tile));
    }
}

std::vector<PersistentTextCheckingTextView::SpellingWave> PersistentTextCheckingTextView::spellingWaves(
    const QRect& area) const {
    std::vector<SpellingWave> waves;
    const QList<QTextEdit::ExtraSelection>& marks = overlay(Overlay::spelling);
    if (marks.isEmpty()) return waves;
    const qreal underline = QFontMetricsF(document()->defaultFont()).underlinePos();
    forEachShownBlock(area.bottom(), [&](const QTextBlock& block, const QRectF& rect) {
        if (rect.bottom() < area.top()) return true;
        auto mark = std::lower_bound(marks.cbegin(), marks.cend(), block.position(),
                                     [](const QTextEdit::ExtraSelection& m, int p) { return m.cursor.selectionEnd() <= p; });
        const QTextLayout* layout = block.layout();
        const QPointF origin = rect.topLeft() + layout->position();
        // The lines and the marks in one walk, both in text order: a long wrapped line holding many marks is read
        // once, and only its lines in the area are measured.
        const int blockEnd = block.position() + block.length() - 1;
        for (int i = 0; i < layout->lineCount() && mark != marks.cend() && mark->cursor.selectionStart() < blockEnd;
             ++i) {
            const QTextLine line = layout->lineAt(i);
            const int lineStart = block.position() + line.textStart();
            const int lineEnd = lineStart + line.textLength();
            while (mark != marks.cend() && mark->cursor.selectionEnd() <= lineStart) ++mark;
            const qreal top = origin.y() + line.y();
            if (top > area.bottom()) break;
            if (top + line.height() < area.top()) continue;
            for (auto m = mark; m != marks.cend() && m->cursor.selectionStart() < lineEnd; ++m) {
                const int from = std::max(m->cursor.selectionStart(), lineStart) - block.position();
                const int to = std::min(m->cursor.selectionEnd(), lineEnd) - block.position();
                if (to <= from) continue;
                const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
                // Just under the baseline, as deep as the line's descent allows.
                const qreal radius =
                    std::floor(2 * std::clamp(underline, 1.0, std::max(1.0, (line.descent() - 1) / 2))) / 2;
                waves.push_back({origin.x() + std::min(x1, x2), origin.x() + std::max(x1, x2), top + line.ascent() + 1,
                                 radius});
            }
        }
        return true;
    });
    return waves;
}

const QPixmap& PersistentTextCheckingTextView::wavePixmap(qreal radius, qreal pixelRatio) {
    // The wave of a desktop's spell-check underline, made once per depth and screen and laid as tiles.
    static QHash<QPair<int, int>, QPixmap> made;
    const QPair<int, int> key(int(radius * 2), int(pixelRatio * 100));
    if (const auto found = made.constFind(key); found != made.cend()) return *found;
    const qreal halfPeriod = std::max(2.0, radius * 1.618);
    const qreal width = std::ceil(100 / (2 * halfPeriod)) * 2 * halfPeriod;
    QPixmap pixmap(QSize(int(std::ceil(width * pixelRatio)), int(std::ceil(2 * radius * pixelRatio))));
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainterPath path;
    qreal peak = radius;
    for (qreal x = 0; x < width;) {
        x += halfPeriod;
        peak = -peak;
        path.quadTo(x - halfPeriod / 2, peak, x, 0);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kMisspelledColor, std::min(1.0, 0.8 * radius));
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.translate(0, radius);
    painter.drawPath(path);
    return *made.insert(key, pixmap);
}

const QList<QTextEdit::ExtraSelection>& PersistentTextCheckingTextView::overlay(Overlay overlay) const {
    return overlays_[static_cast<std::size_t>(overlay)];
}

void PersistentTextCheckingTextView::keepCursorsBeforeAddedText(int end) {
    if (QTextCursor caret = textCursor(); keepBeforeAddedText(caret, end)) {
        // Setting the caret scrolls to it; the reader may be elsewhere.
        const int left = horizontalScrollBar()->value(), top = verticalScrollBar()->value();
        setTextCursor(caret);
        horizontalScrollBar()->setValue(left);
        verticalScrollBar()->setValue(top);
    }
    bool moved = false;
    for (auto& selections : overlays_) {
        for (QTextEdit::ExtraSelection& selection : selections) moved = keepBeforeAddedText(selection.cursor, end) || moved;
    }
    if (moved) {
        refreshOverlays();
        viewport()->update();  // the spelling marks too
    }
}

void PersistentTextCheckingTextView::refreshOverlays() {
    QList<QTextEdit::ExtraSelection> all;
    for (const Overlay layer : {Overlay::find, Overlay::lineFlash}) all += overlay(layer);
    setExtraSelections(all);
}

void PersistentTextCheckingTextView::forEachShownBlock(
    qreal bottom, const std::function<bool(const QTextBlock&, const QRectF&)>& visit) const {
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid()) return;
    // Only the first visible block's place is known to the view; the rest follow from the heights.
    const QRectF first = blockBoundingGeometry(block).translated(contentOffset());
    qreal top = first.top();
    const QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (; block.isValid() && top <= bottom;) {
        const QTextBlock next = block.next();
        // A laid-out block's height is its lines' (the layout adds the margin under the last block only): read
        // from its lines, a walk at each paint asks the layout for no rectangle.
        const QTextLayout* lines = block.layout();
        const qreal height = !block.isVisible()                              ? 0
                             : next.isValid() && lines->lineCount() > 0 ? lines->boundingRect().bottom()
                                                                         : layout->blockBoundingRect(block).height();
        if (block.isVisible() && !visit(block, QRectF(first.left(), top, first.width(), height))) return;
        top += height;
        block = next;
    }
}

bool PersistentTextCheckingTextView::isExemptFromSpelling(int) const { return false; }

QList<TextRange> PersistentTextCheckingTextView::misspelledWordsIn(const QTextBlock& block, int from) const {
    QList<TextRange> misspelled;
    if (!spellChecker_ || !spellChecker_->isAvailable()) return misspelled;
    for (const TextRange& word : misspelledInLine(block.text())) {
        if (word.location < from || isExemptFromSpelling(block.position() + word.location)) continue;
        misspelled.append({block.position() + word.location, word.length});
    }
    return misspelled;
}

const QList<TextRange>& PersistentTextCheckingTextView::misspelledInLine(const QString& text) const {
    const auto known = knownLines_.constFind(text);
    if (known != knownLines_.cend()) return *known;
    QList<TextRange> misspelled = misspelledInLine(text, -1);
    if (knownLines_.size() >= kKnownWordsLimit) knownLines_.clear();
    return *knownLines_.insert(text, std::move(misspelled));
}

QList<TextRange> PersistentTextCheckingTextView::misspelledInLine(const QString& text, int typing) const {
    QList<TextRange> misspelled;
    for (const TextRange& word : checkableWords(text)) {
        if (word.location < typing && typing <= word.end()) continue;
        if (!isCorrectWord(text.mid(word.location, word.length))) misspelled.append(word);
    }
    return misspelled;
}

bool PersistentTextCheckingTextView::isCorrectWord(const QString& word) const {
    const auto known = knownWords_.constFind(word);
    if (known != knownWords_.cend()) return *known;
    if (knownWords_.size() >= kKnownWordsLimit) knownWords_.clear();
    const bool correct = spellChecker_->isCorrect(word);
    knownWords_.insert(word, correct);
    return correct;
}

void PersistentTextCheckingTextView::checkVisibleSpelling() {
    spellTimer_.stop();
    QList<TextRange> found;
    if (continuousSpellChecking_ && spellChecker_ && spellChecker_->isAvailable()) {
        if (!rereadEditedBlocks()) readSpellingWindow();
        found.reserve(spelling_.candidates.size());
        for (const TextRange& word : std::as_const(spelling_.candidates)) {
            if (!isExemptFromSpelling(word.location)) found.append(word);
        }
    } else {
        spelling_.valid = false;
    }
    // The marks kept from the last pass moved with the text: when they are the ones found, nothing is set
    // again, and no cursor is made (placing one lays its line out again).
    const QList<QTextEdit::ExtraSelection>& kept = overlay(Overlay::spelling);
    const auto same = [](const TextRange& word, const QTextEdit::ExtraSelection& mark) {
        return word.location == mark.cursor.selectionStart() && word.end() == mark.cursor.selectionEnd();
    };
    if (std::equal(found.begin(), found.end(), kept.begin(), kept.end(), same)) return;
    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    underline.setUnderlineColor(kMisspelledColor);
    QList<QTextEdit::ExtraSelection> marks;
    marks.reserve(found.size());
    for (const TextRange& word : std::as_const(found)) {
        QTextCursor cursor(document());
        cursor.setPosition(word.location);
        cursor.setPosition(word.end(), QTextCursor::KeepAnchor);
        marks.append({cursor, underline});
    }
    setOverlay(Overlay::spelling, std::move(marks));
}

void PersistentTextCheckingTextView::readSpellingWindow() {
    QTextDocument* const doc = document();
    if (spelling_.document != doc) {
        disconnect(spellingEdits_);
        spellingEdits_ = connect(doc, &QTextDocument::contentsChange, this, &PersistentTextCheckingTextView::noteSpellingEdit);
        spelling_.document = doc;
    }
    spelling_.valid = false;
    spelling_.candidates.clear();
    QTextBlock first = firstVisibleBlock();
    if (!first.isValid()) return;
    // The blocks on screen and one screen above and below, so that a short scroll finds them marked.
    const qreal screen = viewport()->height();
    const QAbstractTextDocumentLayout* layout = doc->documentLayout();
    std::vector<QTextBlock> above;
    for (qreal height = 0; first.previous().isValid() && height < screen;) {
        first = first.previous();
        height += layout->blockBoundingRect(first).height();
        above.push_back(first);
    }
    for (auto block = above.rbegin(); block != above.rend(); ++block) appendMisspelled(*block, spelling_.candidates);
    QTextBlock last = first;
    forEachShownBlock(2 * screen, [&](const QTextBlock& block, const QRectF&) {
        appendMisspelled(block, spelling_.candidates);
        last = block;
        return true;
    });
    spelling_.start = first.position();
    spelling_.end = last.position() + last.length() - 1;
    spelling_.edited = spelling_.editedEnd = -1;
    spelling_.scroll = verticalScrollBar()->value();
    spelling_.height = viewport()->height();
    spelling_.blocks = doc->blockCount();
    spelling_.lines = layout->documentSize().height();
    spelling_.lineHeight = QFontMetricsF(doc->defaultFont()).height();
    spelling_.valid = true;
}

bool PersistentTextCheckingTextView::rereadEditedBlocks() {
    QTextDocument* const doc = document();
    // Scrolled, resized, wrapped anew or given other blocks: the window's blocks are not those of the last pass.
    if (!spelling_.valid || spelling_.document != doc || spelling_.scroll != verticalScrollBar()->value() ||
        spelling_.height != viewport()->height() || spelling_.blocks != doc->blockCount() ||
        spelling_.lines != doc->documentLayout()->documentSize().height() ||
        spelling_.lineHeight != QFontMetricsF(doc->defaultFont()).height()) {
        return false;
    }
    const int from = std::max(spelling_.edited, spelling_.start), to = std::min(spelling_.editedEnd, spelling_.end);
    spelling_.edited = spelling_.editedEnd = -1;
    if (from > to) return true;  // nothing written in the window
    // Past a paragraph or two (a paste, a replace of all) the whole window is read: most of it is new anyway.
    constexpr int kMostBlocksReread = 16;
    QTextBlock block = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(to);
    if (!block.isValid() || !last.isValid() || last.blockNumber() - block.blockNumber() >= kMostBlocksReread) return false;
    QList<TextRange>& words = spelling_.candidates;
    const auto before = [](const TextRange& word, int position) { return word.location < position; };
    const qsizetype out = std::lower_bound(words.begin(), words.end(), block.position(), before) - words.begin();
    const qsizetype outEnd =
        std::lower_bound(words.begin() + out, words.end(), last.position() + last.length(), before) - words.begin();
    QList<TextRange> read;
    for (;; block = block.next()) {
        appendMisspelled(block, read);
        if (block == last) break;
    }
    words.remove(out, outEnd - out);
    words.insert(out, read.size(), TextRange{});
    std::copy(read.cbegin(), read.cend(), words.begin() + out);
    return true;
}

void PersistentTextCheckingTextView::noteSpellingEdit(int position, int removed, int added) {
    // A place in the text before the edit, where it stands after it; one inside what was replaced goes to the
    // replacement's start or its end.
    const int oldEnd = position + removed, delta = added - removed;
    if (typingAt_ > position) typingAt_ = typingAt_ >= oldEnd ? typingAt_ + delta : position + added;
    if (!spelling_.valid) return;
    const auto startAfter = [&](int at) { return at <= position ? at : at >= oldEnd ? at + delta : position; };
    const auto endAfter = [&](int at) { return at < position ? at : at >= oldEnd ? at + delta : position + added; };
    spelling_.start = startAfter(spelling_.start);
    spelling_.end = endAfter(spelling_.end);
    if (spelling_.edited < 0) {
        spelling_.edited = position;
        spelling_.editedEnd = position + added;
    } else {
        spelling_.edited = std::min(startAfter(spelling_.edited), position);
        spelling_.editedEnd = std::max(endAfter(spelling_.editedEnd), position + added);
    }
    // Words the edit touched are gone (their block is read again); those after it move with the text.
    QList<TextRange>& words = spelling_.candidates;
    words.removeIf([&](const TextRange& word) { return word.location < oldEnd && word.end() > position; });
    for (TextRange& word : words) {
        if (word.location >= oldEnd) word.location += delta;
    }
}

void PersistentTextCheckingTextView::appendMisspelled(const QTextBlock& block, QList<TextRange>& words) const {
    const int typing = typingOffsetIn(block);
    // The line with the word being typed is read without that word, and not kept: each key makes another line.
    const QList<TextRange> misspelled = typing < 0 ? misspelledInLine(block.text()) : misspelledInLine(block.text(), typing);
    for (const TextRange& word : misspelled) words.append({block.position() + word.location, word.length});
}

QList<TextRange> PersistentTextCheckingTextView::misspelledWords() const {
    QList<TextRange> words;
    for (const QTextEdit::ExtraSelection& mark : overlay(Overlay::spelling)) {
        words.append({mark.cursor.selectionStart(), mark.cursor.selectionEnd() - mark.cursor.selectionStart()});
    }
    return words;
}

std::optional<TextRange> PersistentTextCheckingTextView::misspelledWordAt(int position) const {
    const QTextBlock block = document()->findBlock(position);
    for (const TextRange& word : misspelledWordsIn(block)) {
        if (word.location <= position && position <= word.end()) return word;
    }
    return std::nullopt;
}

void PersistentTextCheckingTextView::checkSpelling() {
    if (!spellChecker_ || !spellChecker_->isAvailable()) return;
    const int from = textCursor().selectionEnd();
    const QTextBlock start = document()->findBlock(from);
    // From the selection to the end, then from the start round to where it began.
    QTextBlock block = start;
    for (bool wrapped = false;;) {
        const int offset = !wrapped && block == start ? from - block.position() : 0;
        const QList<TextRange> words = misspelledWordsIn(block, offset);
        if (!words.isEmpty() && (!wrapped || block != start || words.front().location < from)) {
            QTextCursor cursor(document());
            cursor.setPosition(words.front().location);
            cursor.setPosition(words.front().end(), QTextCursor::KeepAnchor);
            setTextCursor(cursor);
            return;
        }
        if (wrapped && block == start) return;
        block = block.next();
        if (!block.isValid()) {
            block = document()->firstBlock();
            wrapped = true;
        }
    }
}

void PersistentTextCheckingTextView::replaceWord(TextRange word, const QString& replacement) {
    QTextCursor cursor(document());
    cursor.setPosition(word.location);
    cursor.setPosition(word.end(), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(replacement);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void PersistentTextCheckingTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* PersistentTextCheckingTextView::makeContextMenu(const QPoint& position) {
    QMenu* menu = createStandardContextMenu(position);
    if (!menu) menu = new QMenu(this);
    QAction* first = menu->actions().value(0);
    if (const std::optional<TextRange> word = misspelledWordAt(cursorForPosition(position).position())) {
        QTextCursor reader(document());
        reader.setPosition(word->location);
        reader.setPosition(word->end(), QTextCursor::KeepAnchor);
        const QStringList suggestions = spellChecker_->suggestions(reader.selectedText(), kMaximumSuggestions);
        for (const QString& suggestion : suggestions) {
            QAction* action = new QAction(suggestion, menu);
            connect(action, &QAction::triggered, this, [this, range = *word, suggestion] { replaceWord(range, suggestion); });
            menu->insertAction(first, action);
        }
        if (suggestions.isEmpty()) {
            QAction* none = new QAction(QStringLiteral("No Guesses Found"), menu);
            none->setEnabled(false);
            menu->insertAction(first, none);
        }
        menu->insertSeparator(first);
    }
    menu->addSeparator();
    addSpellingMenu(*menu);
    return menu;
}

void PersistentTextCheckingTextView::addSpellingMenu(QMenu& menu) {
    QMenu* spelling = menu.addMenu(QString::fromLatin1(kSpellingMenuTitle));
    for (const SpellingMenuItem& item : spellingMenuItems()) {
        if (!item.title) {
            spelling->addSeparator();
            continue;
        }
        QAction* action = spelling->addAction(QString::fromUtf8(item.title));
        action->setShortcut(item.key);
        action->setShortcutVisibleInContextMenu(true);
        if (item.property) {
            action->setCheckable(true);
            action->setChecked(property(item.property).toBool());
        }
        action->setEnabled(validateCommand(QString::fromLatin1(item.slot)));
        const char* slot = item.slot;
        connect(action, &QAction::triggered, this, [this, slot] { QMetaObject::invokeMethod(this, slot); });
    }
}

}  // namespace ombrel
