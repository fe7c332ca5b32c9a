/*
 * Shows an icon, a title, a hint and two buttons as one centred group, and turns the buttons into
 * workspace calls. The group lives in a single child, stack_, whose own layout arranges the
 * content; the outer widget has no layout and places stack_ by hand on every resize. The New
 * Document button and a plain Return that reaches this widget end in the same call.
 */
#include "app/shell/EmptyDocumentView.h"

#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrel {
namespace {

// The colour is kept as a palette role, not a fixed value, so a palette change recolours the text.
// The parent owns the label.
QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, QPalette::ColorRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::systemFont(pixelSize, weight));
    label->setForegroundRole(role);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A symbol as high as the widget, in its foreground colour, so that it follows the appearance.
class SymbolView final : public QWidget {
public:
    SymbolView(QString symbol, int size, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        setFixedSize(size, size);
        setForegroundRole(QPalette::PlaceholderText);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up at each paint, so a new palette shows with the next repaint.
        p.setPen(palette().color(foregroundRole()));
        SymbolTable::paint(p, rect(), symbol_);
    }

private:
    QString symbol_;
};

}  // namespace

EmptyDocumentView::EmptyDocumentView(WorkspaceManager& workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace), stack_(new QWidget(this)) {
    setObjectName(QStringLiteral("noFileView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // Without a focus policy the widget could not take focus by click or Tab, and keyPressEvent()
    // would see only keys that a focused child passed up.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(stack_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* icon = new SymbolView(QStringLiteral("doc.text"), 40, stack_);
    auto* title = makeLabel(QStringLiteral("No File Open"), 20, QFont::Medium, QPalette::WindowText, stack_);
    title->setObjectName(QStringLiteral("noFileTitle"));
    QFont tf = title->font();
    // The font is changed in a copy and set back, since a label's font cannot be edited in place.
    // At -0.2 px for each of the 12 characters, the title gets about 2.4 px narrower.
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    title->setFont(tf);
    auto* hint = makeLabel(QStringLiteral("Create a new document or open an existing file"), 13, QFont::Normal,
                           QPalette::PlaceholderText, stack_);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(hint);
    column->addSpacing(20);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    newDocument_ = new QPushButton(QStringLiteral("New Document"), stack_);
    open_ = new QPushButton(QStringLiteral("Open\u2026"), stack_);
    // A default push button clicks itself on Return while it has the focus, so the key then does
    // not travel on to keyPressEvent().
    newDocument_->setDefault(true);
    QPalette accent = newDocument_->palette();
    // Without a colour group, setColor() covers the active, inactive and disabled states alike.
    accent.setColor(QPalette::Button, Theme::color(Theme::Color::themeAccent));
    accent.setColor(QPalette::ButtonText, Qt::white);
    newDocument_->setPalette(accent);
    buttons->addStretch(1);
    buttons->addWidget(newDocument_);
    buttons->addWidget(open_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(newDocument_, &QPushButton::clicked, this,
            [this] { workspace_.documentTabs().newUntitledDocument(); });
    connect(open_, &QPushButton::clicked, this, [this] { workspace_.locationList().showOpenPanel(); });
}

void EmptyDocumentView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        workspace_.documentTabs().newUntitledDocument();
        // Returning without the base call leaves the event accepted, so no parent handles the key
        // a second time. Other keys go to the base class, which lets them travel up.
        return;
    }
    QWidget::keyPressEvent(event);
}

// The group's centre sits at half the width and 40 % of the height.
void EmptyDocumentView::resizeEvent(QResizeEvent*) {
    const QSize size = stack_->sizeHint().expandedTo(stack_->minimumSizeHint());
    // A pane narrower than the group squeezes it instead of cutting off its sides. For a 300 x 200
    // group in an 800 x 600 pane, x is 400 - 150 = 250 and y is 240 - 100 = 140.
    const int width = std::min(size.width(), this->width());
    stack_->setGeometry(this->width() / 2 - width / 2, int(height() * 0.4) - size.height() / 2, width, size.height());
}

}  // namespace ombrel
