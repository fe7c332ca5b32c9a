/*
 * Lays out the search field, the chevrons and a text button in one row and keeps them in step with
 * a FindState that the bar refers to but does not own. Typing, clicks and keys call into that
 * state, and its signals come back to update the field, the count and the buttons. A query set
 * elsewhere thus shows up here by the same path as a typed one. The state must outlive the bar,
 * which reads it again in later events.
 */
#include "app/editor/FindBarView.h"

#include "app/editor/BarFieldBox.h"
#include "app/editor/FindNavButton.h"
#include "app/ui/FindState.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace ombrel {

QToolButton* makeBarTextButton(const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(Theme::systemFont(12, QFont::Medium));
    // The style sheet holds the accent as a fixed colour name, so it is built inside the lambda,
    // which reads the colour anew on each call.
    Theme::follow(button, [button] {
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                                  .arg(Theme::color(Theme::Color::themeAccent).name()));
    });
    return button;
}

FindBarView::FindBarView(FindState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("findBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);

    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("findField"));
    field_->setPlaceholderText(tr("Find"));
    field_->setFont(Theme::systemFont(13));
    field_->setText(state.query());
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("findCount"));
    count_->setFont(Theme::systemFont(11, QFont::Medium));
    box_ = new BarFieldBox(QStringLiteral("magnifyingglass"), field_, count_, this);
    row->addWidget(box_, 1);

    auto* chevrons = new QHBoxLayout;
    chevrons->setSpacing(2);
    previous_ = new FindNavButton(QStringLiteral("chevron.left"), this);
    previous_->setObjectName(QStringLiteral("findPrevious"));
    previous_->setToolTip(tr("Previous Match"));
    next_ = new FindNavButton(QStringLiteral("chevron.right"), this);
    next_->setObjectName(QStringLiteral("findNext"));
    next_->setToolTip(tr("Next Match"));
    chevrons->addWidget(previous_);
    chevrons->addWidget(next_);
    row->addLayout(chevrons);
    done_ = makeBarTextButton(tr("Done"), this);
    done_->setObjectName(QStringLiteral("findDone"));
    row->addWidget(done_);

    // textEdited is emitted for the user's edits but not for setText, so a query written into the
    // field from the state does not come back as a new one.
    connect(field_, &QLineEdit::textEdited, &state_, &FindState::setQuery);
    connect(&state_, &FindState::queryChanged, this, [this](const QString& query) {
        // While the user types, the text already matches and is left alone: setText would move the
        // cursor to the end in the middle of an edit.
        if (field_->text() != query) field_->setText(query);
        refreshCount();
    });
    connect(&state_, &FindState::matchCountChanged, this, &FindBarView::refreshCount);
    connect(&state_, &FindState::currentIndexChanged, this, &FindBarView::refreshCount);
    connect(&state_, &FindState::visibilityChanged, this, [this] {
        if (state_.isVisible()) focusField();
    });
    connect(&state_, &FindState::focusRequested, this, [this] {
        if (state_.isVisible()) focusField();
    });
    connect(previous_, &QAbstractButton::clicked, &state_, &FindState::previous);
    connect(next_, &QAbstractButton::clicked, &state_, &FindState::next);
    connect(done_, &QAbstractButton::clicked, this, [this] { state_.setVisible(false); });
    field_->installEventFilter(this);
    // The signals report later changes only, so the label and buttons need this first pass.
    refreshCount();
}

void FindBarView::focusField() {
    // After the document area has shown the bar: a hidden field cannot take the focus.
    QTimer::singleShot(0, field_, [this] {
        // The bar may have been hidden again between the request and this turn of the event loop.
        if (!state_.isVisible()) return;
        field_->setFocus(Qt::ShortcutFocusReason);
        // With the old query selected, the next typed character replaces it.
        field_->selectAll();
    });
}

// Reads everything from the state on each call, so the three signals that lead here may arrive in
// any order. An empty query hides the label; otherwise 0 matches give "No results", and index 3
// with 12 matches gives "3 of 12".
void FindBarView::refreshCount() {
    const bool counting = !state_.query().isEmpty();
    count_->setVisible(counting);
    if (counting) {
        count_->setText(state_.matchCount() < 1
                            ? tr("No results")
                            : tr("%1 of %2").arg(state_.currentIndex()).arg(state_.matchCount()));
    }
    // The palette is set on the label, not on the bar, so this does not set off the bar's own
    // changeEvent again.
    QPalette palette = count_->palette();
    palette.setColor(QPalette::WindowText, Theme::textLevel(Theme::TextLevel::secondary));
    count_->setPalette(palette);
    const bool any = state_.matchCount() > 0;
    previous_->setEnabled(any);
    next_->setEnabled(any);
}

bool FindBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and keypad Enter alike; returnPressed would not say whether Shift was held.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) state_.previous();
            else state_.next();
            // The key is consumed here, so the line edit does not handle it as well.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            state_.setVisible(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBarView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(Theme::Color::themeBackground));
}

void FindBarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Another appearance: the labels take its text levels.
    if (event->type() == QEvent::PaletteChange) refreshCount();
}

}  // namespace ombrel
