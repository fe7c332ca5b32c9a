// The base of the app's Markdown text views (the note editor's and, later, the scratchpad's): a plain-text view
// whose three text-checking switches (continuous spell checking, grammar checking, automatic spelling correction)
// survive across views and launches. Flipping one writes all three to the preferences; a new view takes the
// stored ones (applyStoredTextChecking), and views that exist keep their own until they are made again.
//
// Spelling is Hunspell's: while continuous checking is on, the words of the visible blocks (and a screen above
// and below) are checked 150 ms after the last edit or scroll and misspelled ones get the spell-check underline;
// after edits in a few blocks of an unmoved window, only those blocks are read again.
// The view draws the underlines over its text itself: the document's own formats stay the highlighter's, and a line
// holding a mark is drawn once, where an extra selection has Qt draw it again under a clip of its own. A pass that
// finds the marks it keeps sets nothing, and each word is asked about and each line read once per shown note. The context menu
// offers suggestions for a misspelled word under the pointer and the "Spelling and Grammar" submenu. Grammar
// checking and automatic correction have no service on Linux: their switches are kept and shown, and do nothing else.
// Alt with a key that no menu took types nothing (AltGr types as usual).
#pragma once

#include "core/editing/TextRange.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QMenu;

namespace ombrel {

class Preferences;
class SpellChecker;

// The runs of non-blank characters of a line that are web or mail addresses (holding "://", "www." or "@"), in
// text order. `examined`, when given, grows by the characters looked at: each of the line a few times, whatever
// the line holds.
QList<editing::TextRange> addressRuns(QStringView text, qint64* examined = nullptr);
// The words of a line worth asking the dictionary about: runs of letters (with the apostrophes inside them), no
// digits or underscores, not part of an address.
QList<editing::TextRange> checkableWords(QStringView text, qint64* examined = nullptr);

// Text was put in at `end`, the end of the document as it stood, and Qt carried every cursor standing there along
// with it (nothing could stand beyond): puts `cursor` back where it stood, its selection kept. True when it moved.
bool keepBeforeAddedText(QTextCursor& cursor, int end);

class PersistentTextCheckingTextView : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(bool continuousSpellCheckingEnabled READ isContinuousSpellCheckingEnabled)
    Q_PROPERTY(bool grammarCheckingEnabled READ isGrammarCheckingEnabled)
    Q_PROPERTY(bool automaticSpellingCorrectionEnabled READ isAutomaticSpellingCorrectionEnabled)

public:
    static constexpr const char* kContinuousSpellCheckingKey = "continuousSpellCheckingEnabled";
    static constexpr const char* kGrammarCheckingKey = "grammarCheckingEnabled";
    static constexpr const char* kAutomaticSpellingCorrectionKey = "automaticSpellingCorrectionEnabled";
    static constexpr int kSpellCheckDelayMs = 150;
    static constexpr int kMaximumSuggestions = 5;
    static constexpr const char* kSpellingMenuTitle = "Spelling and Grammar";

    // One item of the "Spelling and Grammar" submenu (a null title is a separator). The Edit menu sends `slot` to
    // the focused view; a checkable item shows the view's `property`.
    struct SpellingMenuItem {
        const char* title;
        QKeySequence key;
        const char* slot;
        const char* property;  // none: not checkable
    };
    static std::span<const SpellingMenuItem> spellingMenuItems();

    // Layers of marks over the text, drawn in this order: the spelling underlines by the view, the others as extra
    // selections.
    enum class Overlay { spelling, find, lineFlash };

    PersistentTextCheckingTextView(Preferences& preferences, std::shared_ptr<SpellChecker> spellChecker,
                                   QWidget* parent = nullptr);

    // Sets spelling, grammar and correction from the preferences, in that order ("true"/"false" or a Boolean;
    // else on, on, off).
    static void applyStoredTextChecking(PersistentTextCheckingTextView& view);

    bool isContinuousSpellCheckingEnabled() const { return continuousSpellChecking_; }
    bool isGrammarCheckingEnabled() const { return grammarChecking_; }
    bool isAutomaticSpellingCorrectionEnabled() const { return automaticSpellingCorrection_; }
    void setContinuousSpellCheckingEnabled(bool enabled);
    void setGrammarCheckingEnabled(bool enabled) { grammarChecking_ = enabled; }
    void setAutomaticSpellingCorrectionEnabled(bool enabled) { automaticSpellingCorrection_ = enabled; }

    // Shows `document` (made and owned by the caller): the caret and the overlays start afresh.
    void showDocument(QTextDocument* document);

    void setOverlay(Overlay overlay, QList<QTextEdit::ExtraSelection> selections);
    const QList<QTextEdit::ExtraSelection>& overlay(Overlay overlay) const;
    // Text was added at `end`, the end of the text: the caret, the selection and the overlays stay where they stood,
    // and so does the reader's place.
    void keepCursorsBeforeAddedText(int end);

    // The words marked as misspelled, in document positions.
    QList<editing::TextRange> misspelledWords() const;
    // Checks the visible words now instead of after the delay.
    void checkVisibleSpelling();

    // The blocks from the first visible one down to the first that starts below `bottom`, each with its
    // rectangle in viewport coordinates; `visit` returns false to stop early. Heights come from the document's
    // layout, so nothing above the screen is measured.
    void forEachShownBlock(qreal bottom, const std::function<bool(const QTextBlock&, const QRectF&)>& visit) const;

    // Whether the menus' `slot` would do something on this view: items that could not are disabled.
    Q_INVOKABLE virtual bool validateCommand(const QString& slot) const;

public slots:
    void toggleContinuousSpellChecking();
    void toggleGrammarChecking();
    void toggleAutomaticSpellingCorrection();
    // "Check Document Now": selects the next misspelled word after the selection, from the start after the end.
    void checkSpelling();
    // There is no guess panel on Linux; the item stays disabled.
    void showGuessPanel() {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The standard menu, suggestions for the misspelled word at `position` on top, "Spelling and Grammar" last.
    virtual QMenu* makeContextMenu(const QPoint& position);
    // Positions the spelling pass leaves alone.
    virtual bool isExemptFromSpelling(int position) const;
    Preferences& preferences() const { return preferences_; }

private:
    void saveTextCheckingSettings();
    void addSpellingMenu(QMenu& menu);
    // The misspelled words of `block` from its character `from` on, in block order.
    QList<editing::TextRange> misspelledWordsIn(const QTextBlock& block, int from = 0) const;
    std::optional<editing::TextRange> misspelledWordAt(int position) const;
    // The dictionary's answer for `word`, asked once: a pass after a key finds the words of three screens known.
    bool isCorrectWord(const QString& word) const;
    // The misspelled words of a line's text, in the line's offsets, found once: a pass over the whole window asks
    // the dictionary only about the lines that changed.
    const QList<editing::TextRange>& misspelledInLine(const QString& text) const;
    // The same, read afresh, leaving out the word that the caret at `typing` ends or stands in (none: -1).
    QList<editing::TextRange> misspelledInLine(const QString& text, int typing) const;
    // A pass over the whole window (the shown blocks with a screen above and below): its candidates, and where it
    // stands so that the next pass can tell whether only a few of its blocks changed.
    void readSpellingWindow();
    // Reads again only the blocks edited since the last pass, when the window is otherwise as that pass left it.
    // False when it is not, or when too much changed: a pass over the whole window is due.
    bool rereadEditedBlocks();
    void noteSpellingEdit(int position, int removed, int added);
    // The word being typed at the caret: marked or cleared once the caret leaves it, as it is still being written.
    // Typing a text in or taking one out at the caret starts one (`typed`); any other edit, a caret moved, the
    // keyboard gone elsewhere or another document ends it.
    void noteTyping(bool typed);
    void endTyping();
    // The offset in `block` of the caret while a word is typed there; -1 otherwise.
    int typingOffsetIn(const QTextBlock& block) const;
    // Appends the misspelled words of `block`, exempt or not, in document positions and text order.
    void appendMisspelled(const QTextBlock& block, QList<editing::TextRange>& words) const;
    void replaceWord(editing::TextRange word, const QString& replacement);
    void refreshOverlays();
    // Has the caret's line and the two beside it keep their shaped glyphs between paints, and those the caret left
    // let them go.
    void keepCaretLineShaped();
    // Asks for a repaint of the shown blocks holding a mark of `before` or of the spelling overlay but not of both.
    void updateChangedSpellingMarks(const QList<QTextEdit::ExtraSelection>& before);
    // The stretch of one line of a marked word that is underlined, in viewport coordinates.
    struct SpellingWave {
        qreal left, right, top, radius;
    };
    std::vector<SpellingWave> spellingWaves(const QRect& area) const;
    static const QPixmap& wavePixmap(qreal radius, qreal pixelRatio);

    Preferences& preferences_;
    std::shared_ptr<SpellChecker> spellChecker_;
    bool continuousSpellChecking_ = true;
    bool grammarChecking_ = true;
    bool automaticSpellingCorrection_ = false;
    QTimer spellTimer_;
    QTextCursor shapedLines_;  // at the start of the block whose glyphs are kept with its two neighbours
    std::array<QList<QTextEdit::ExtraSelection>, 3> overlays_;
    // The spelling window as the last pass left it, its positions moved by the edits since. The candidates are the
    // misspelled words of the window's blocks whether exempt or not, so that a change of what is exempt (a fence
    // typed above) needs no block read again; the marks are those not exempt.
    struct SpellingWindow {
        QPointer<QTextDocument> document;
        bool valid = false;
        int start = 0, end = 0;                   // from the first block's start to the last block's end
        int edited = -1, editedEnd = -1;          // the stretch written since the pass, none: -1
        int scroll = 0, height = 0, blocks = 0;  // the view and the document when the pass ran
        qreal lines = 0, lineHeight = 0;
        QList<editing::TextRange> candidates;
    };
    SpellingWindow spelling_;
    int typingAt_ = -1;  // the caret right after the last text typed or taken out there; -1: none
    QMetaObject::Connection spellingEdits_;
    static constexpr qsizetype kKnownWordsLimit = 50000;
    mutable QHash<QString, bool> knownWords_;
    mutable QHash<QString, QList<editing::TextRange>> knownLines_;
};

}  // namespace ombrel
