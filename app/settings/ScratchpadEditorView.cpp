/*
 * Keeps a text view and a string held elsewhere equal in both directions. Typing arrives through
 * the document's contentsChange signal: contentsChanged brings the mirror up to date, colours the
 * text and hands the mirror to the binding's setter. The other way goes through refresh, which
 * compares the binding's text with the mirror and replaces the part that differs. Both paths share
 * isUpdating_, so a change made by one is not sent back by the other.
 */
#include "app/settings/ScratchpadEditorView.h"

#include "app/editor/EditorText.h"

#include "app/platform/Preferences.h"
#include "app/settings/ScratchpadTextView.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace ombrel {

ScratchpadEditorView::ScratchpadEditorView(BackgroundWork& background, Preferences& preferences,
                                           std::shared_ptr<SpellChecker> spellChecker, Binding binding,
                                           std::function<void()> onSave, std::function<void(const QString&)> log,
                                           QWidget* parent)
    : QWidget(parent),
      background_(background),
      preferences_(preferences),
      binding_(std::move(binding)),
      highlighter_(background, preferences, std::move(log)) {
    setObjectName(QStringLiteral("scratchpadEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    textView_ = new ScratchpadTextView(preferences_, std::move(spellChecker), this);
    textView_->setObjectName(QStringLiteral("scratchpadTextView"));
    layout->addWidget(textView_);
    setFocusProxy(textView_);
    PersistentTextCheckingTextView::applyStoredTextChecking(*textView_);

    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setBackgroundVisible(false);
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setUndoRedoEnabled(true);
    textView_->setTabChangesFocus(false);

    document_ = std::make_unique<EditorDocument>(background_, QUuid::createUuid(), std::nullopt,
                                                 Theme::editorFont(preferences_), &documentOwner_);
    // The insets stand in the viewport's margins: nothing else pads the text.
    document_->document()->setDocumentMargin(0);
    textView_->showDocument(document_->document());
    // The first text goes in before contentsChange is connected, so loading it is not written back
    // through the binding.
    document_->replaceWholeText(binding_.text ? binding_.text() : QString());
    connect(document_->document(), &QTextDocument::contentsChange, this, &ScratchpadEditorView::contentsChanged);
    textView_->onSave = std::move(onSave);

    connect(&preferences_, &Preferences::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(Theme::kEditorFontSizeKey)) refresh();
    });
    // lastDark_ and lastFontSize_ are still empty here, so this first call applies the look and
    // colours the loaded text whatever the theme and size are.
    refresh();
}

// The text view must not outlive the document it shows.
ScratchpadEditorView::~ScratchpadEditorView() { delete textView_; }

void ScratchpadEditorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The app's appearance arrives as a new palette.
    if (event->type() == QEvent::PaletteChange && textView_) refresh();
}

void ScratchpadEditorView::applyLook() {
    textView_->setFont(Theme::editorFont(preferences_));
    document_->document()->setDefaultFont(Theme::editorFont(preferences_));
    QPalette palette = textView_->palette();
    const QColor text = Theme::color(Theme::Color::themeText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    textView_->setPalette(palette);
    textView_->setInsets(kHorizontalInset, kVerticalInset);
}

void ScratchpadEditorView::refresh() {
    const bool dark = Theme::isDark();
    const double fontSize = Theme::editorFontSize(preferences_);
    // An empty optional differs from any value. The comparison matters because refresh also runs
    // after text edits: without it the whole text would be styled and coloured again each time.
    if (lastDark_ != dark || lastFontSize_ != fontSize) {
        lastDark_ = dark;
        lastFontSize_ = fontSize;
        applyLook();
        highlighter_.highlightAll(*document_, QStringLiteral("scratchpad-appearance"));
    }
    // While contentsChanged is inside the binding's setter, the scratchpad's owner may call
    // refresh; the flag ends that call here.
    if (isUpdating_ || !binding_.text) return;
    const QString outside = binding_.text();
    if (outside == document_->mirror()) return;
    isUpdating_ = true;
    QTextCursor cursor = textView_->textCursor();
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    // Only the changed middle is replaced, as one undoable edit: the history typed so far stays.
    const auto [prefix, oldEnd, newEnd] = changedMiddle(document_->mirror(), outside);
    // For "cat" becoming "cut", a prefix of 1 and two ends of 2 select the "a", and mid(1, 1) puts
    // "u" in its place.
    QTextCursor middle(document_->document());
    middle.setPosition(int(prefix));
    middle.setPosition(int(oldEnd), QTextCursor::KeepAnchor);
    middle.beginEditBlock();
    middle.insertText(outside.mid(prefix, newEnd - prefix));
    middle.endEditBlock();
    // The edit above has already run contentsChanged, so the mirror holds the new text. Old
    // positions are cut to its length, as QTextCursor refuses one past the end: a caret at 10 in a
    // text now 4 long goes to 4.
    const int length = int(document_->mirror().size());
    QTextCursor restored(document_->document());
    // The anchor is set first and the position then moves with KeepAnchor, so a selection made
    // backwards stays backwards.
    restored.setPosition(std::min(anchor, length));
    restored.setPosition(std::min(position, length), QTextCursor::KeepAnchor);
    textView_->setTextCursor(restored);
    // contentsChanged returned before its own colouring because isUpdating_ was set, so the new
    // text is coloured here.
    highlighter_.highlightAll(*document_, QStringLiteral("scratchpad-externalText"));
    isUpdating_ = false;
}

void ScratchpadEditorView::contentsChanged(int position, int removed, int added) {
    // This comes before the isUpdating_ check because the mirror must follow refresh's own edits
    // too; refresh reads its length right after them.
    const std::optional<editing::TextChange> change = document_->applyChange(position, removed, added);
    if (isUpdating_) return;
    if (change) {
        highlighter_.highlightAround(*document_, {change->location, change->removedLength}, change->insertedLength,
                                     QStringLiteral("scratchpad-textDidChange"));
    } else {
        highlighter_.highlightAll(*document_, QStringLiteral("scratchpad-textDidChange-fallback"));
    }
    // The setter may call refresh before it returns. The flag is raised around it and lowered
    // straight after, so the next outside text is taken again.
    isUpdating_ = true;
    if (binding_.setText) binding_.setText(document_->mirror());
    isUpdating_ = false;
}

}  // namespace ombrel
