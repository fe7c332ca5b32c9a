#include "app/ai/InlineCommandPopover.h"

#include "app/ai/BusyIndicator.h"
#include "app/platform/CoreConversions.h"
#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"
#include "core/index/NoteCategory.h"
#include "core/parse/DisplayText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace ombrel {

namespace {

constexpr int kFaceSpacing = 8;
constexpr int kChipSpacing = 6;
constexpr int kMinimumPromptLines = 2;
constexpr int kMaximumPromptLines = 6;

QLabel* textLabel(const QString& text, int pixels, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::systemFont(pixels, weight));
    return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QVBoxLayout* faceLayout(QWidget* face) {
    auto* box = new QVBoxLayout(face);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(kFaceSpacing);
    return box;
}

QPushButton* button(const QString& text) {
    auto* b = new QPushButton(text);
    b->setAutoDefault(false);
    return b;
}

// The reply of a command: selectable plain text filling the width, in a scroll area whose height the handle sets.
QScrollArea* replyArea(QLabel*& label) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    label = textLabel(QString(), 12);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    area->setWidget(label);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

}  // namespace

// The grip under a reply: dragging it more than a few pixels resizes the reply area, which follows the pointer.
class InlineCommandPopover::ResizeHandle final : public QWidget {
public:
    explicit ResizeHandle(InlineCommandPopover& owner) : owner_(owner) {
        setFixedHeight(12);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bar((width() - 36) / 2.0, (height() - 3) / 2.0, 36, 3);
        QPainterPath path;
        path.addRoundedRect(bar, 1.5, 1.5);
        painter.fillPath(path, Theme::withAlpha(Theme::textLevel(Theme::TextLevel::secondary), 0.35));
    }
    void mousePressEvent(QMouseEvent* event) override {
        startY_ = event->globalPosition().y();
        dragging_ = false;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const int moved = int(event->globalPosition().y() - startY_);
        if (!dragging_ && std::abs(moved) < kDragThreshold) return;
        dragging_ = true;
        owner_.setReplyHeight(owner_.responseHeight_ + moved);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!dragging_) return;
        dragging_ = false;
        const int moved = int(event->globalPosition().y() - startY_);
        owner_.responseHeight_ = std::clamp(owner_.responseHeight_ + moved, kMinimumReplyHeight, kMaximumReplyHeight);
        owner_.setReplyHeight(owner_.responseHeight_);
    }

private:
    InlineCommandPopover& owner_;
    double startY_ = 0;
    bool dragging_ = false;
};

InlineCommandPopover::InlineCommandPopover(InlineCommandModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("inlineCommandContent"));
    setFocusPolicy(Qt::StrongFocus);
    build();
    applyColors();
    renderTimer_.setSingleShot(true);
    renderTimer_.setInterval(kFrameMs);
    connect(&renderTimer_, &QTimer::timeout, this, &InlineCommandPopover::renderStreaming);

    connect(&model_, &InlineCommandModel::stateChanged, this, &InlineCommandPopover::updateFace);
    connect(&model_, &InlineCommandModel::promptChanged, this, [this] {
        if (promptField_->toPlainText() != model_.prompt()) promptField_->setPlainText(model_.prompt());
        updateButtons();
    });
    connect(&model_, &InlineCommandModel::keyDraftChanged, this, [this] {
        if (keyField_->text() != model_.keyDraft()) keyField_->setText(model_.keyDraft());
        updateButtons();
    });
    connect(&model_, &InlineCommandModel::isValidatingKeyChanged, this, &InlineCommandPopover::updateButtons);
    connect(&model_, &InlineCommandModel::streamingBufferChanged, this, [this] {
        // Pieces join the buffer at once; the label is redrawn at most once a frame.
        if (!renderTimer_.isActive()) renderTimer_.start();
    });
    connect(&model_, &InlineCommandModel::completedResultChanged, this, [this] {
        completedText_->setText(toQString(displayText(toStdString(model_.completedResult()))));
    });
    promptField_->setPlainText(model_.prompt());
    updateFace();
}

InlineCommandPopover::~InlineCommandPopover() {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

void InlineCommandPopover::build() {
    setFixedWidth(kWidth);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    root->setSpacing(10);
    root->setSizeConstraint(QLayout::SetFixedSize);
    faces_ = new QStackedWidget;
    faces_->setFixedWidth(kWidth - 2 * kPadding);
    keyFace_ = buildKeyFace();
    inputFace_ = buildInputFace();
    streamingFace_ = buildReplyFace(false);
    completedFace_ = buildReplyFace(true);
    errorFace_ = buildErrorFace();
    for (QWidget* face : {keyFace_, inputFace_, streamingFace_, completedFace_, errorFace_}) faces_->addWidget(face);
    root->addWidget(faces_);
    setReplyHeight(responseHeight_);
}

QWidget* InlineCommandPopover::buildKeyFace() {
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("keyFace"));
    QVBoxLayout* box = faceLayout(face);
    keyTitle_ = textLabel(QStringLiteral("Connect Anthropic"), 13, QFont::DemiBold);
    keyText_ = textLabel(QString::fromUtf8(kKeyText), 11);
    keyText_->setWordWrap(true);
    secondaryLabels_ << keyText_;
    keyField_ = new QLineEdit;
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText(QStringLiteral("sk-ant-\u2026"));
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setKeyDraft(text); });
    auto* row = new QHBoxLayout;
    auto* cancel = button(QStringLiteral("Cancel"));
    continue_ = button(QStringLiteral("Continue"));
    connect(cancel, &QPushButton::clicked, this, &InlineCommandPopover::cancelAction);
    connect(continue_, &QPushButton::clicked, &model_, &InlineCommandModel::submitKey);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(continue_);
    box->addWidget(keyTitle_);
    box->addWidget(keyText_);
    box->addWidget(keyField_);
    box->addLayout(row);
    return face;
}

QWidget* InlineCommandPopover::buildInputFace() {
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("inputFace"));
    QVBoxLayout* box = faceLayout(face);
    const bool documentMode = model_.mode() == CommandMode::document;
    if (documentMode) {
        chipRow_ = new QScrollArea;
        chipRow_->setFrameShape(QFrame::NoFrame);
        chipRow_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        chipRow_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        chipRow_->setWidgetResizable(true);
        chipRow_->viewport()->setAutoFillBackground(false);
        chipRow_->viewport()->installEventFilter(this);  // a vertical wheel scrolls the row sideways
        auto* strip = new QWidget;
        strip->setAutoFillBackground(false);
        auto* chips = new QHBoxLayout(strip);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->setSpacing(kChipSpacing);
        for (const CommandDefinition& command : commands(CommandMode::document)) {
            auto* chip = new QToolButton;
            chip->setObjectName(QStringLiteral("chip_") + command.id);
            chip->setText(command.title);
            chip->setToolTip(command.summary);  // plain text: no markup in the summaries
            chip->setProperty("symbol", command.symbol);
            chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            chip->setIconSize(QSize(10, 10));
            chip->setFont(Theme::systemFont(11));
            chip->setCursor(Qt::PointingHandCursor);
            connect(chip, &QToolButton::clicked, this, [this, command] { model_.choose(command); });
            chips->addWidget(chip);
            chips_ << chip;
        }
        chips->addStretch(1);
        chipRow_->setWidget(strip);
        chipRow_->setFixedHeight(strip->sizeHint().height());
        box->addWidget(chipRow_);
    }
    promptField_ = new QPlainTextEdit;
    promptField_->setObjectName(QStringLiteral("promptField"));
    promptField_->setFont(Theme::systemFont(13));
    promptField_->setTabChangesFocus(true);
    promptField_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    promptField_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    promptField_->setPlaceholderText(documentMode ? QStringLiteral("Ask anything\u2026")
                                                  : QStringLiteral("What should Ombrel do with this?"));
    promptField_->installEventFilter(this);
    connect(promptField_, &QPlainTextEdit::textChanged, this, [this] {
        model_.setPrompt(promptField_->toPlainText());
        updatePromptHeight();
    });
    auto* row = new QHBoxLayout;
    auto* cancel = button(QStringLiteral("Cancel"));
    run_ = button(QStringLiteral("Run"));
    connect(cancel, &QPushButton::clicked, this, &InlineCommandPopover::cancelAction);
    connect(run_, &QPushButton::clicked, &model_, &InlineCommandModel::run);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(run_);
    box->addWidget(promptField_);
    box->addLayout(row);
    updatePromptHeight();
    return face;
}

QWidget* InlineCommandPopover::buildReplyFace(bool completed) {
    auto* face = new QWidget;
    face->setObjectName(completed ? QStringLiteral("completedFace") : QStringLiteral("streamingFace"));
    QVBoxLayout* box = faceLayout(face);
    QLabel*& label = completed ? completedText_ : streamingText_;
    QScrollArea* area = replyArea(label);
    (completed ? completedArea_ : streamingArea_) = area;
    auto* handle = new ResizeHandle(*this);
    (completed ? completedHandle_ : streamingHandle_) = handle;
    auto* row = new QHBoxLayout;
    if (completed) {
        // Above the reply, so that it is read before Apply.
        completedNoticeRow_ = new QWidget;
        completedNoticeRow_->setLayout(warningLine(completedWarning_, completedNotice_));
        completedNoticeRow_->hide();
        box->addWidget(completedNoticeRow_);
        auto* close = button(QStringLiteral("\u2715"));
        close->setAccessibleName(QStringLiteral("Cancel"));
        close->setFixedWidth(close->fontMetrics().height() * 2 + 8);
        auto* again = button(QStringLiteral("Try again"));
        apply_ = button(QStringLiteral("Apply"));
        connect(close, &QPushButton::clicked, this, &InlineCommandPopover::cancelAction);
        connect(again, &QPushButton::clicked, &model_, &InlineCommandModel::tryAgain);
        connect(apply_, &QPushButton::clicked, this, &InlineCommandPopover::applyAction);
        row->addWidget(close);
        row->addWidget(again);
        row->addStretch(1);
        row->addWidget(apply_);
    } else {
        auto* cancel = button(QStringLiteral("Cancel"));
        connect(cancel, &QPushButton::clicked, this, &InlineCommandPopover::cancelAction);
        busy_ = new BusyIndicator;
        row->addWidget(cancel);
        row->addStretch(1);
        row->addWidget(busy_);
    }
    box->addWidget(area);
    box->addWidget(handle);
    box->addLayout(row);
    return face;
}

QHBoxLayout* InlineCommandPopover::warningLine(QLabel*& symbol, QLabel*& text) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->setAlignment(Qt::AlignTop);
    symbol = new QLabel;
    text = textLabel(QString(), 12);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    line->addWidget(symbol, 0, Qt::AlignTop);
    line->addWidget(text, 1, Qt::AlignTop);
    return line;
}

QWidget* InlineCommandPopover::buildErrorFace() {
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("errorFace"));
    QVBoxLayout* box = faceLayout(face);
    QHBoxLayout* message = warningLine(warning_, errorText_);
    auto* row = new QHBoxLayout;
    auto* cancel = button(QStringLiteral("Cancel"));
    auto* again = button(QStringLiteral("Try again"));
    connect(cancel, &QPushButton::clicked, this, &InlineCommandPopover::cancelAction);
    connect(again, &QPushButton::clicked, &model_, &InlineCommandModel::tryAgain);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(again);
    box->addLayout(message);
    box->addLayout(row);
    return face;
}

void InlineCommandPopover::applyColors() {
    const QColor secondary = Theme::textLevel(Theme::TextLevel::secondary);
    for (QLabel* label : secondaryLabels_) setTextColor(label, secondary);
    for (QToolButton* chip : chips_) {
        chip->setIcon(SymbolTable::icon(chip->property("symbol").toString(), secondary));
        chip->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 6px;"
                                           " padding: 4px 8px; }")
                                .arg(rgba(Theme::withAlpha(secondary, 0.12))));
    }
    if (chipRow_) chipRow_->setFixedHeight(chipRow_->widget()->sizeHint().height());
    const int size = 13;
    for (QLabel* warning : {warning_, completedWarning_}) {
        warning->setPixmap(SymbolTable::icon(QStringLiteral("exclamationmark.triangle.fill"),
                                             Theme::categoryColor(NoteCategory::todo))  // the desktop's orange
                               .pixmap(QSize(size, size), devicePixelRatioF()));
        warning->setFixedSize(size, size);
    }
    for (QWidget* handle : {streamingHandle_, completedHandle_}) handle->update();
}

void InlineCommandPopover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        static bool applying = false;  // applyColors sets the palettes of children only
        if (!applying) {
            applying = true;
            applyColors();
            applying = false;
        }
    }
}

QWidget* InlineCommandPopover::currentFace() const { return faces_->currentWidget(); }

void InlineCommandPopover::updateFace() {
    using Kind = InlineCommandState::Kind;
    const InlineCommandState& state = model_.state();
    QWidget* face = nullptr;
    switch (state.kind) {
    case Kind::needsKey: face = keyFace_; break;
    case Kind::input: face = inputFace_; break;
    case Kind::streaming: face = streamingFace_; break;
    case Kind::completed: face = completedFace_; break;
    case Kind::error: face = errorFace_; break;
    }
    errorText_->setText(state.message);
    if (state.kind == Kind::streaming) {
        renderTimer_.stop();
        renderStreaming();
    }
    if (state.kind == Kind::completed) {
        completedText_->setText(toQString(displayText(toStdString(model_.completedResult()))));
        completedNotice_->setText(state.message);
        completedNoticeRow_->setVisible(!state.message.isEmpty());
    }
    faces_->setCurrentWidget(face);
    updateButtons();
    if (face == keyFace_) keyField_->setFocus();
    else if (face == inputFace_) promptField_->setFocus();
    else setFocus();
    fitToFace();
}

void InlineCommandPopover::fitToFace() {
    // The stack takes the height of the face shown (wrapped text included), not of its largest face; the popup
    // hosting it follows.
    QWidget* face = faces_->currentWidget();
    QLayout* layout = face->layout();
    layout->activate();
    const int width = kWidth - 2 * kPadding;
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    faces_->setFixedHeight(height);
    adjustSize();
    if (QWidget* host = window(); host != this) host->adjustSize();
}

void InlineCommandPopover::updateButtons() {
    const bool validating = model_.isValidatingKey();
    continue_->setText(validating ? QStringLiteral("Validating\u2026") : QStringLiteral("Continue"));
    continue_->setEnabled(!validating && !model_.keyDraft().isEmpty());
    keyField_->setEnabled(!validating);
    run_->setEnabled(!model_.prompt().trimmed().isEmpty());
}

void InlineCommandPopover::updatePromptHeight() {
    // From two to six lines, counting wrapped lines.
    const int lines = std::clamp(int(promptField_->document()->documentLayout()->documentSize().height()),
                                 kMinimumPromptLines, kMaximumPromptLines);
    const int frame = promptField_->frameWidth() * 2;
    const int margins = int(promptField_->document()->documentMargin() * 2);
    promptField_->setFixedHeight(lines * promptField_->fontMetrics().lineSpacing() + frame + margins);
}

void InlineCommandPopover::renderStreaming() {
    const QString& buffer = model_.streamingBuffer();
    streamingText_->setText(buffer.isEmpty() ? QStringLiteral("Thinking\u2026")
                                             : toQString(displayText(toStdString(buffer))));
}

void InlineCommandPopover::setReplyHeight(int height) {
    const int clamped = std::clamp(height, kMinimumReplyHeight, kMaximumReplyHeight);
    for (QScrollArea* area : {streamingArea_, completedArea_}) area->setFixedHeight(clamped);
    fitToFace();
}

void InlineCommandPopover::cancelAction() {
    if (finished_) return;
    finished_ = true;
    model_.cancel();
}

void InlineCommandPopover::applyAction() {
    if (model_.completedResult().isEmpty()) return;
    finished_ = true;
    model_.apply();
}

bool InlineCommandPopover::handleKey(QKeyEvent* event) {
    using Kind = InlineCommandState::Kind;
    const Kind kind = model_.state().kind;
    if (event->key() == Qt::Key_Escape) {
        // The key form is left only through its Cancel button.
        if (kind != Kind::needsKey) cancelAction();
        return true;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    switch (kind) {
    case Kind::needsKey:
        if (continue_->isEnabled()) model_.submitKey();
        return true;
    case Kind::input:
        if (run_->isEnabled()) model_.run();
        return true;
    case Kind::completed:
        // Half a reply goes into the note only through a deliberate Apply: Return asks again.
        if (model_.state().message.isEmpty()) applyAction();
        else model_.tryAgain();
        return true;
    case Kind::error:
        model_.tryAgain();
        return true;
    case Kind::streaming:
        return true;
    }
    return false;
}

void InlineCommandPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* host = window();
    if (host != this && host != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = host;
        host->installEventFilter(this);
    }
}

bool InlineCommandPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == promptField_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) {
                promptField_->textCursor().insertText(QStringLiteral("\n"));
                return true;
            }
            return handleKey(key);
        }
        if (key->key() == Qt::Key_Escape) return handleKey(key);
        return false;
    }
    if (chipRow_ && watched == chipRow_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        QScrollBar* bar = chipRow_->horizontalScrollBar();
        bar->setValue(bar->value() - (std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y()) / 2);
        return true;
    }
    if (watched == watchedWindow_) {
        // Keys that reach the popup itself (nothing inside has focus) are ours; the popup would close on Escape.
        if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
        // The popup closes itself on a click outside it: that cancels the command, nothing is applied.
        if (event->type() == QEvent::Hide) cancelAction();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ombrel
