/*
 * Builds a translucent widget with a label, two text buttons and a message line, and pins it to a
 * corner of its parent. The constructor connects the callbacks, watches the parent through an
 * event filter and shows the widget; from then on a resize of the parent or a new message places
 * it again. Colours come from the theme and are read again on a palette change, while the rounded
 * background is painted by hand.
 */
#include "app/editor/AcceptRejectPill.h"

#include "app/ui/Theme.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QAbstractButton>
#include <QVBoxLayout>

namespace ombrel {
namespace {

// A plain button: the chord (monospaced 10), its keys named as a desktop keyboard labels them, in one colour; no
// bezel.
class PillButton final : public QAbstractButton {
public:
    PillButton(const QString& objectName, const QString& keys, const QString& tooltip, QWidget* parent)
        : QAbstractButton(parent) {
        setObjectName(objectName);
        setText(keys);
        setToolTip(tooltip);
        setFont(Theme::editorFont(10));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);  // the keys stay with the review
    }
    // Keeps the colour for the enabled state; paintEvent() replaces it while the button is
    // disabled, so enabling brings it back without another call.
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }
    // The text plus 2 on each side: a chord 80 wide and 13 high asks for 84 by 17. Measured in the
    // button's own font, the one paintEvent() draws with.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * kPadding, metrics.height() + 2 * kPadding};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() && isEnabled()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::textLevel(Theme::TextLevel::quaternary));
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        QColor color = color_;
        if (!isEnabled()) color = Theme::textLevel(Theme::TextLevel::tertiary);
        painter.setPen(color);
        painter.setFont(font());
        // Starts at the left padding, so the text stands where sizeHint() made room for it.
        painter.drawText(QRect(kPadding, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // paintEvent() reads the hover state through underMouse(), so entering and leaving must ask
    // for a repaint or the highlight would lag behind the pointer.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    static constexpr int kPadding = 2;
    QColor color_;
};

}  // namespace

AcceptRejectPill::AcceptRejectPill(const QString& proposalLabel, std::function<void()> onAccept,
                                   std::function<void()> onReject, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("proposalPill"));
    // Keeps the corners outside the rounded shape see-through; paintEvent() fills only the shape.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    column->addLayout(row);

    label_ = new QLabel(proposalLabel, this);
    label_->setObjectName(QStringLiteral("proposalLabel"));
    label_->setFont(Theme::systemFont(11));
    row->addWidget(label_, 0, Qt::AlignVCenter);
    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::VLine);
    divider_->setFrameShadow(QFrame::Plain);
    divider_->setFixedHeight(14);
    row->addWidget(divider_, 0, Qt::AlignVCenter);
    reject_ = new PillButton(QStringLiteral("rejectProposal"), QStringLiteral("Ctrl+Backspace"),
                             QStringLiteral("Reject (Ctrl+Backspace)"), this);
    accept_ = new PillButton(QStringLiteral("acceptProposal"), QStringLiteral("Ctrl+Return"),
                             QStringLiteral("Accept (Ctrl+Return)"), this);
    row->addWidget(reject_, 0, Qt::AlignVCenter);
    row->addWidget(accept_, 0, Qt::AlignVCenter);
    // The callback may be empty, and calling an empty std::function throws, hence the test. The
    // same holds for accept.
    connect(reject_, &QAbstractButton::clicked, this, [onReject = std::move(onReject)] {
        if (onReject) onReject();
    });
    connect(accept_, &QAbstractButton::clicked, this, [onAccept = std::move(onAccept)] {
        if (onAccept) onAccept();
    });

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("proposalMessage"));
    message_->setFont(Theme::systemFont(11));
    // A hidden widget takes no room in the layout, so the pill is one row high until a message is
    // set.
    message_->hide();
    column->addWidget(message_);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.08f));
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);

    // Needs the labels, the divider and both buttons, so it comes after all of them are made.
    applyColors();
    // The parent's Resize events reach eventFilter() this way; a child is not told when its parent
    // grows.
    if (parent) parent->installEventFilter(this);
    place();
    raise();
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    show();
}

QString AcceptRejectPill::labelFor(const EditProposal& proposal) {
    // A source other than mcp is named as the app itself.
    const QString prefix = proposal.source == EditProposal::Source::mcp ? QStringLiteral("External agent proposed")
                                                                        : QStringLiteral("Ombrel proposed");
    switch (proposal.kind) {
        case EditProposal::Kind::edit: return prefix + QStringLiteral(" an edit");
        case EditProposal::Kind::create: return prefix + QStringLiteral(" a new note");
        case EditProposal::Kind::del: return prefix + QStringLiteral(" deleting this note");
    }
    // Reached only by a kind outside the three cases; the label then names just the proposer.
    return prefix;
}

QString AcceptRejectPill::proposalLabel() const { return label_->text(); }

void AcceptRejectPill::setMessage(const QString& message) {
    message_->setText(message);
    // Text and visibility are set before measuring, because place() takes the size from
    // sizeHint(). The right edge stays put, so a message wider than the row makes the pill grow to
    // the left.
    message_->setVisible(!message.isEmpty());
    adjustSize();
    place();
}

QString AcceptRejectPill::message() const { return message_->text(); }

void AcceptRejectPill::setButtonsEnabled(bool accept, bool reject) {
    accept_->setEnabled(accept);
    reject_->setEnabled(reject);
}

void AcceptRejectPill::applyColors() {
    const QColor secondary = Theme::textLevel(Theme::TextLevel::secondary);
    const QColor primary = Theme::textLevel(Theme::TextLevel::primary);
    QPalette labelPalette = label_->palette();
    // QLabel draws its text in WindowText, and a plain QFrame line uses the same role, so the
    // divider below is coloured the same way.
    labelPalette.setColor(QPalette::WindowText, secondary);
    label_->setPalette(labelPalette);
    message_->setPalette(labelPalette);
    QPalette dividerPalette = divider_->palette();
    dividerPalette.setColor(QPalette::WindowText, Theme::textLevel(Theme::TextLevel::tertiary));
    divider_->setPalette(dividerPalette);
    // The members are plain QAbstractButton pointers because PillButton is local to this file. The
    // cast holds as long as the constructor makes both buttons as PillButton.
    static_cast<PillButton*>(reject_)->setColor(secondary);
    static_cast<PillButton*>(accept_)->setColor(primary);
}

void AcceptRejectPill::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours set here are copies of theme values, so a change of appearance would leave the
    // old ones in place without this.
    if (event->type() == QEvent::PaletteChange) applyColors();
}

bool AcceptRejectPill::eventFilter(QObject* watched, QEvent* event) {
    // The parent already has its new size when Resize is delivered, so place() can read its width.
    // The event is passed on, and the parent still handles it.
    if (watched == parent() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void AcceptRejectPill::place() {
    auto* host = parentWidget();
    if (!host) return;
    const QSize size = sizeHint();
    // Measured from the parent's right edge: in a parent 800 wide, a pill 300 wide starts at 800 -
    // 300 - 16 = 484.
    setGeometry(host->width() - size.width() - kRight, kTop, size.width(), size.height());
    // Siblings created after the pill would otherwise cover it.
    raise();
}

void AcceptRejectPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a pixel so that the 1 wide outline falls on whole pixels and is not cut off at
    // the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, Theme::color(Theme::Color::themeBackground));
    painter.setPen(QPen(Theme::textLevel(Theme::TextLevel::quaternary), 1));
    painter.drawPath(path);
}

}  // namespace ombrel
