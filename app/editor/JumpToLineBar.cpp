/*
 * Keeps a number field and JumpToLineState in step: typed text goes to the state, which filters
 * it, and the field is set back to what the state kept. The state's signals carry changes the
 * other way. Jumping and closing also go through the state; the bar does not show or hide itself
 * here, it only refreshes and takes focus.
 */
#include "app/editor/JumpToLineBar.h"

#include "app/editor/BarFieldBox.h"
#include "app/editor/FindBarView.h"
#include "app/ui/JumpToLineState.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace ombrel {

// The state is held by reference and must outlive the bar.
JumpToLineBar::JumpToLineBar(JumpToLineState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("jumpToLineBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);

    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("jumpField"));
    field_->setPlaceholderText(tr("Line number"));
    // Digits of one width, so that the number does not shift as it is typed.
    field_->setFont(Theme::editorFont(13));
    total_ = new QLabel;
    total_->setObjectName(QStringLiteral("jumpTotal"));
    QFont totalFont = Theme::editorFont(11);
    totalFont.setWeight(QFont::Medium);
    total_->setFont(totalFont);
    row->addWidget(new BarFieldBox(QStringLiteral("number"), field_, total_, this), 1);
    go_ = makeBarTextButton(tr("Go"), this);
    go_->setObjectName(QStringLiteral("jumpGo"));
    row->addWidget(go_);

    // Correcting the field in this slot does not call it again: setText emits textChanged, not
    // textEdited.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.setLineText(text);
        // The state keeps the digits alone; the field shows what it kept, the caret where it was.
        if (field_->text() != state_.lineText()) {
            // Counted from the end, as the text right of the caret stays: "a" typed into "12"
            // gives "1a2" with the caret at 2; the state keeps "12", and 2 - (3 - 2) = 1 puts the
            // caret back after the 1.
            const int kept = int(state_.lineText().size()) - int(text.size() - field_->cursorPosition());
            field_->setText(state_.lineText());
            field_->setCursorPosition(std::max(0, kept));
        }
    });
    connect(&state_, &JumpToLineState::lineTextChanged, this, [this](const QString& text) {
        // Setting even an equal text would move the caret to the end.
        if (field_->text() != text) field_->setText(text);
    });
    connect(&state_, &JumpToLineState::visibilityChanged, this, [this] {
        refresh();
        if (state_.isVisible()) focusField();
    });
    connect(&state_, &JumpToLineState::focusRequested, this, [this] {
        refresh();
        if (state_.isVisible()) focusField();
    });
    connect(go_, &QAbstractButton::clicked, &state_, &JumpToLineState::jump);
    field_->installEventFilter(this);
    refresh();
}

void JumpToLineBar::refresh() {
    if (field_->text() != state_.lineText()) field_->setText(state_.lineText());
    total_->setVisible(state_.totalLines >= 1);
    total_->setText(tr("of %1").arg(state_.totalLines));
    QPalette palette = total_->palette();
    palette.setColor(QPalette::WindowText, Theme::textLevel(Theme::TextLevel::secondary));
    total_->setPalette(palette);
}

// Waits for the next turn of the event loop, so the other handlers of the signal run first; the
// state may be hidden again by then and is asked once more. Selecting the text lets typing replace
// the old number.
void JumpToLineBar::focusField() {
    QTimer::singleShot(0, field_, [this] {
        if (!state_.isVisible()) return;
        field_->setFocus(Qt::ShortcutFocusReason);
        field_->selectAll();
    });
}

bool JumpToLineBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            state_.jump();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            state_.setVisible(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void JumpToLineBar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(Theme::Color::themeBackground));
}

void JumpToLineBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Another appearance: the labels take its text levels.
    if (event->type() == QEvent::PaletteChange) refresh();
}

}  // namespace ombrel
