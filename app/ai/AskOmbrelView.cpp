/*
 * All the widgets are built once, with the faces hidden, and each signal of the model leads to
 * updateFromModel, which shows the face for the state, rebuilds the source chips and posts a
 * height report. Input goes the other way: typing, Return and the clear button call the model, and
 * the view changes only when the model's signals come back. Labels are sorted by colour level into
 * lists while building, so that applyColors can repaint them when the palette changes. Chips are
 * measured after they are styled, because their padding and icon count in their width.
 */
#include "app/ai/AskOmbrelView.h"

#include "app/ai/AskOmbrelModel.h"
#include "app/ai/AskOmbrelPanel.h"
#include "app/ai/BusyIndicator.h"
#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

namespace ombrel {
namespace {

QFont sizedFont(int pixels, QFont::Weight weight = QFont::Normal) { return Theme::systemFont(pixels, weight); }

QLabel* textLabel(const QString& text, int pixels, QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses the format from the text, and an answer containing tags would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(sizedFont(pixels, weight));
    return label;
}

void setSymbol(QLabel* label, const char* name, int pixels, const QColor& color) {
    // The symbol is drawn for the screen's density while the label keeps its logical size: at a
    // ratio of 2, a 10 pixel symbol has 20 device pixels in a label of 10.
    const qreal ratio = label->devicePixelRatioF();
    QPixmap pixmap = SymbolTable::icon(QString::fromLatin1(name), color).pixmap(QSize(pixels, pixels), ratio);
    label->setPixmap(pixmap);
    label->setFixedSize(pixels, pixels);
}

void setColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Labels draw with WindowText and line edits with Text; setting both lets one helper serve
    // either.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QString rgba(const QColor& c) {
    // Style sheets take the colour parts as 0 to 255 and the alpha here as a fraction from 0 to 1:
    // opaque black gives "rgba(0,0,0,1)".
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QWidget* makeFace(QVBoxLayout*& box, int spacing, QWidget* parent) {
    auto* widget = new QWidget(parent);
    // The layout goes back through the reference, so the caller's pointer is overwritten by the
    // next call: a face must be filled before another is made.
    box = new QVBoxLayout(widget);
    box->setContentsMargins(AskOmbrelView::kFaceInset, 12, AskOmbrelView::kFaceInset, 12);
    box->setSpacing(spacing);
    // Hidden explicitly, as face() tells the faces apart by this flag.
    widget->hide();
    return widget;
}

}  // namespace

AskOmbrelView::AskOmbrelView(AskOmbrelModel& model, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), model_(model), onDismiss_(std::move(onDismiss)) {
    // The order matters: applyColors uses the widgets made here without checking them, and the
    // closing updateFromModel takes over whatever state and query the model already has.
    build();
    applyColors();
    connect(&model_, &AskOmbrelModel::stateChanged, this, &AskOmbrelView::updateFromModel);
    connect(&model_, &AskOmbrelModel::queryChanged, this, [this] {
        // While the user types, the change comes back here with the same text. Setting it again
        // would send the cursor to the end in the middle of an edit.
        if (field_->text() != model_.query()) field_->setText(model_.query());
        updateFromModel();
    });
    updateFromModel();
    laidOut_ = true;  // from here on every change reports its height
}

void AskOmbrelView::build() {
    setMinimumHeight(kMinimumHeight);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The widget's smallest and largest size follow the layout, so showing or hiding a face
    // changes the height the view can have.
    root->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 6);
    header->setSpacing(6);
    sparkle_ = new QLabel(this);
    title_ = textLabel(QStringLiteral("Ask Ombrel"), 11, QFont::DemiBold, this);
    secondaryLabels_ << title_;
    badge_ = textLabel(QString(), 10, QFont::Medium, this);
    badge_->setFont(Theme::monospacedFont(10, QFont::Medium));
    badge_->setObjectName(QStringLiteral("askBadge"));
    header->addWidget(sparkle_);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(badge_);
    root->addLayout(header);

    questionRow_ = new QHBoxLayout;
    questionRow_->setContentsMargins(16, 0, 16, 12);
    questionRow_->setSpacing(10);
    magnifier_ = new QLabel(this);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setFont(sizedFont(16));
    field_->setPlaceholderText(QStringLiteral("What did I write about\u2026"));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // textEdited reports the user's edits only, so a setText made from the model's query does not
    // return to the model.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setQuery(text); });
    connect(field_, &QLineEdit::returnPressed, &model_, &AskOmbrelModel::submit);
    busy_ = new BusyIndicator(this);
    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::ArrowCursor);
    clear_->setIconSize(QSize(14, 14));
    clear_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    clear_->setAccessibleName(QStringLiteral("Clear"));
    // Cancelling matters even though the button is hidden while Running: a question still waiting
    // for its key has not set that state yet. It comes before Idle, so that no late result can
    // replace it.
    connect(clear_, &QToolButton::clicked, this, [this] {
        model_.setQuery(QString());
        model_.cancel();
        model_.setState(AskOmbrelModel::Idle{});
    });
    questionRow_->addWidget(magnifier_);
    questionRow_->addWidget(field_, 1);
    questionRow_->addWidget(busy_);
    questionRow_->addWidget(clear_);
    root->addLayout(questionRow_);

    divider_ = new QWidget(this);
    divider_->setFixedHeight(1);
    // A plain widget paints its background only with this set; the line's colour is the Window
    // role that applyColors gives it.
    divider_->setAutoFillBackground(true);
    root->addWidget(divider_);

    QVBoxLayout* box = nullptr;
    runningFace_ = makeFace(box, 0, this);
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        ellipsis_ = new QLabel(runningFace_);
        auto* text = textLabel(QStringLiteral("Searching your notes\u2026"), 13);
        secondaryLabels_ << text;
        row->addWidget(ellipsis_);
        row->addWidget(text, 1);
        box->addLayout(row);
    }
    root->addWidget(runningFace_);

    answeredFace_ = makeFace(box, 12, this);
    answerScroll_ = new QScrollArea(answeredFace_);
    answerScroll_->setFrameShape(QFrame::NoFrame);
    // The label takes the width of the viewport, so the text wraps there and needs no horizontal
    // bar.
    answerScroll_->setWidgetResizable(true);
    answerScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    answerScroll_->viewport()->setAutoFillBackground(false);
    answerScroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    answer_ = textLabel(QString(), 14);
    answer_->setObjectName(QStringLiteral("askAnswer"));
    answer_->setWordWrap(true);
    answer_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    answer_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answer_->setAutoFillBackground(false);
    answer_->setStyleSheet(QStringLiteral("background: transparent;"));
    primaryLabels_ << answer_;
    answerScroll_->setWidget(answer_);
    box->addWidget(answerScroll_);
    sources_ = new QWidget(answeredFace_);
    auto* sourcesBox = new QVBoxLayout(sources_);
    sourcesBox->setContentsMargins(0, 0, 0, 0);
    sourcesBox->setSpacing(6);
    sourcesLabel_ = textLabel(QStringLiteral("SOURCES"), 10, QFont::DemiBold);
    QFont sourcesFont = Theme::monospacedFont(10, QFont::DemiBold);
    sourcesFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    sourcesLabel_->setFont(sourcesFont);
    tertiaryLabels_ << sourcesLabel_;
    chipRow_ = new QHBoxLayout;
    chipRow_->setSpacing(6);
    // This stretch stays the last item and keeps the chips to the left; updateAnswer inserts each
    // chip before it.
    chipRow_->addStretch(1);
    sourcesBox->addWidget(sourcesLabel_);
    sourcesBox->addLayout(chipRow_);
    box->addWidget(sources_);
    root->addWidget(answeredFace_);

    errorFace_ = makeFace(box, 0, this);
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        warning_ = new QLabel(errorFace_);
        errorText_ = textLabel(QString(), 13);
        errorText_->setWordWrap(true);
        errorText_->setObjectName(QStringLiteral("askError"));
        secondaryLabels_ << errorText_;
        row->addWidget(warning_, 0, Qt::AlignTop);
        row->addWidget(errorText_, 1);
        box->addLayout(row);
    }
    root->addWidget(errorFace_);

    // The face is taken by reference to fill the member that updateFromModel later shows or hides.
    // The first line gets the primary colour and the second the secondary one through the lists.
    const auto twoLines = [&](QWidget*& faceWidget, const QString& first, const QString& second) {
        faceWidget = makeFace(box, 0, this);
        // The two lines align left within a block that is centred in the panel.
        auto* block = new QWidget(faceWidget);
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        auto* a = textLabel(first, 13);
        auto* b = textLabel(second, 11);
        primaryLabels_ << a;
        secondaryLabels_ << b;
        lines->addWidget(a);
        lines->addWidget(b);
        box->addWidget(block, 0, Qt::AlignHCenter);
        root->addWidget(faceWidget);
    };
    twoLines(noKeyFace_, QStringLiteral("Add an Anthropic API key to use Ask Ombrel."),
             QStringLiteral("Settings \u2192 AI key. Or connect Claude Desktop via MCP for the same effect."));
    twoLines(noVaultFace_, QStringLiteral("Open a notes folder first."),
             QStringLiteral("Ombrel needs a vault open to search across."));
    root->addStretch(0);
}

void AskOmbrelView::applyColors() {
    const QColor secondary = Theme::textLevel(Theme::TextLevel::secondary);
    const QColor tertiary = Theme::textLevel(Theme::TextLevel::tertiary);
    const QColor primary = Theme::textLevel(Theme::TextLevel::primary);
    const QColor accent = Theme::color(Theme::Color::themeAccent);
    for (QLabel* l : secondaryLabels_) setColor(l, secondary);
    for (QLabel* l : tertiaryLabels_) setColor(l, tertiary);
    for (QLabel* l : primaryLabels_) setColor(l, primary);
    setColor(field_, primary);
    setSymbol(sparkle_, "sparkle", 10, accent);
    setSymbol(magnifier_, "magnifyingglass", 14, secondary);
    setSymbol(ellipsis_, "ellipsis", 13, secondary);
    setSymbol(warning_, "exclamationmark.triangle", 13, Theme::categoryColor(NoteCategory::todo));  // system orange
    clear_->setIcon(SymbolTable::icon(QStringLiteral("xmark.circle.fill"), tertiary));
    setColor(badge_, tertiary);
    // The colour is written with its alpha first, as #AARRGGBB, so a translucent text level stays
    // translucent in the style sheet.
    badge_->setStyleSheet(
        QStringLiteral("QLabel#askBadge { color: %1; background: %2; border-radius: 4px; padding: 2px 6px; }")
            .arg(tertiary.name(QColor::HexArgb), rgba(Theme::withAlpha(secondary, 0.12))));
    QPalette dividerPalette = divider_->palette();
    dividerPalette.setColor(QPalette::Window, Theme::withAlpha(Theme::textLevel(Theme::TextLevel::quaternary), 0.4));
    divider_->setPalette(dividerPalette);
    // Chips are not in the label lists, since they are replaced with each update of an answer.
    // This loop styles those that exist, both on a palette change and when updateAnswer has just
    // made them.
    for (QPushButton* chip : chips_) {
        chip->setIcon(SymbolTable::icon(QStringLiteral("doc.text"), accent));
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 11px;"
                                           " padding: 4px 8px; }")
                                .arg(rgba(Theme::withAlpha(accent, 0.12)), accent.name()));
    }
}

void AskOmbrelView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        static bool applying = false;  // applyColors sets palettes of children only, never this one's
        // A palette change that arrives while the colours are being applied is turned away, so the
        // call cannot recurse.
        if (!applying) {
            applying = true;
            applyColors();
            applying = false;
        }
    }
}

QWidget* AskOmbrelView::face() const {
    for (QWidget* w : {runningFace_, answeredFace_, errorFace_, noKeyFace_, noVaultFace_})
        if (!w->isHidden()) return w;
    return nullptr;
}

void AskOmbrelView::setBadgeText(const QString& text) {
    badge_->setText(text);
    badge_->setVisible(!text.isEmpty());
}

void AskOmbrelView::focusQuestion() {
    field_->setFocus(Qt::OtherFocusReason);
    // The cursor goes to the end with nothing selected, so the next key extends the question
    // instead of replacing it.
    field_->end(false);
}

// Runs for changes of state and of query alike. The state holds one alternative at a time, so at
// most one face is shown, and none for Idle.
void AskOmbrelView::updateFromModel() {
    const AskOmbrelModel::State& state = model_.state();
    const bool idle = std::holds_alternative<AskOmbrelModel::Idle>(state);
    const bool running = std::holds_alternative<AskOmbrelModel::Running>(state);
    if (field_->text() != model_.query()) field_->setText(model_.query());
    // The row closes with 12 pixels when it is the last thing shown, and with 10 when the divider
    // follows.
    questionRow_->setContentsMargins(16, 0, 16, idle ? 12 : 10);
    busy_->setVisible(running);
    // The clear button and the busy indicator are never shown together, and an empty query needs
    // no clearing.
    clear_->setVisible(!model_.query().isEmpty() && !running);
    divider_->setVisible(!idle);
    runningFace_->setVisible(running);
    answeredFace_->setVisible(std::holds_alternative<AskOmbrelModel::Answered>(state));
    errorFace_->setVisible(std::holds_alternative<AskOmbrelModel::Error>(state));
    noKeyFace_->setVisible(std::holds_alternative<AskOmbrelModel::NoKey>(state));
    noVaultFace_->setVisible(std::holds_alternative<AskOmbrelModel::NoVault>(state));
    if (const auto* error = std::get_if<AskOmbrelModel::Error>(&state)) errorText_->setText(error->text);
    updateAnswer();
    reportHeight();
}

void AskOmbrelView::updateAnswer() {
    // Deleting a chip also takes it out of chipRow_, which leaves the closing stretch. The list is
    // emptied at once, so that applyColors never meets a deleted button.
    qDeleteAll(chips_);
    chips_.clear();
    const auto* answered = std::get_if<AskOmbrelModel::Answered>(&model_.state());
    // In other states the old answer stays in its label, unseen because its face is hidden.
    if (!answered) return;
    answer_->setText(answered->text);
    // The answer scrolls inside at most 280; the face is as high as its text up to that.
    const int textWidth = std::max(100, width() - 32 - answerScroll_->verticalScrollBar()->sizeHint().width());
    // The width leaves out both insets and the vertical scroll bar, whether or not that bar shows,
    // so the text is measured at a width it surely has. It is at least 100, which covers a view
    // not yet laid out. A text 200 high gives 200, one of 500 gives 280 and scrolls.
    answerScroll_->setFixedHeight(std::min(kAnswerMaxHeight, answer_->heightForWidth(textWidth)));
    sources_->setVisible(!answered->citations.isEmpty());
    for (qsizetype i = 0; i < std::min<qsizetype>(kMaxChips, answered->citations.size()); ++i) {
        const AskOmbrelModel::Citation citation = answered->citations[i];
        auto* chip = new QPushButton(citation.filename, sources_);
        chip->setFlat(true);
        chip->setFont(sizedFont(11));
        chip->setIconSize(QSize(10, 10));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("path", citation.path);
        // The path is captured by value, since the citation is a local of this loop and the click
        // comes later. The dismissal is optional.
        connect(chip, &QPushButton::clicked, this, [this, path = citation.path] {
            model_.openCitation(path);
            if (onDismiss_) onDismiss_();
        });
        // With only the stretch in the row the count is 1 and the first chip goes to index 0, the
        // next to 1: the citations' order is kept.
        chipRow_->insertWidget(chipRow_->count() - 1, chip);
        chips_ << chip;
    }
    // This has to precede fitChips, which reads size hints that depend on the padding and icon set
    // here.
    applyColors();
    fitChips(answered->citations);
}

// Chip i must belong to citation i, as updateAnswer makes them; there may be more citations than
// chips, not fewer. The names are set in full first, measured, and cut only if the row is too
// narrow.
void AskOmbrelView::fitChips(const QList<AskOmbrelModel::Citation>& citations) {
    // A button reads "&" as the mark of a shortcut: a name shows as it is.
    const auto shown = [](const QString& name) { return QString(name).replace(u'&', QStringLiteral("&&")); };
    std::vector<int> natural;
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        chips_[i]->setText(shown(citations[i].filename));
        chips_[i]->setToolTip(QString());
        natural.push_back(chips_[i]->sizeHint().width());
    }
    // The row has the panel's width inside the face's insets; the widest chips give up width first, their names
    // cut in the middle, so that all of them show and the panel keeps its width.
    const int spacing = chipRow_->spacing();
    // What is left for the chips themselves: 640 less two insets of 16 is 608, and three chips
    // with two gaps of 6 leave 596.
    int budget = AskOmbrelPanel::kWidth - 2 * kFaceInset - spacing * static_cast<int>(std::max<qsizetype>(0, chips_.size() - 1));
    std::vector<int> ascending = natural;
    std::sort(ascending.begin(), ascending.end());
    std::optional<int> cap;
    // Goes from the narrowest chip up, with budget holding the width left for the chips from k on.
    // Natural widths of 100, 300 and 400 in 596: 100 times 3 fits, which leaves 496; 300 times 2
    // does not, so the cap is 248. The row is then 100 + 248 + 248 = 596. The divisor is at least
    // 1, as k stays below the size.
    for (size_t k = 0; k < ascending.size(); ++k) {
        const int rest = static_cast<int>(ascending.size() - k);
        if (ascending[k] * rest <= budget) {
            budget -= ascending[k];
            continue;
        }
        cap = budget / rest;
        break;
    }
    // Without a cap every chip fits at its natural width.
    if (!cap) return;
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        // Chips no wider than the cap keep their full name and have no tooltip.
        if (natural[static_cast<size_t>(i)] <= *cap) continue;
        QPushButton* chip = chips_[i];
        const QString& name = citations[i].filename;
        const QFontMetrics metrics(chip->font());
        // The part of the chip that is not text, such as padding and icon. It is found from the
        // name with single ampersands, as the button draws it.
        const int frame = natural[static_cast<size_t>(i)] - metrics.horizontalAdvance(name);
        // The name is cut before its ampersands are doubled: the other way round, a cut could
        // split a pair and leave a shortcut mark. A cap smaller than the frame counts as no room
        // for text, not as a negative width.
        chip->setText(shown(metrics.elidedText(name, Qt::ElideMiddle, std::max(0, *cap - frame))));
        chip->setToolTip(name);
    }
}

void AskOmbrelView::reportHeight() {
    // The constructor's own update stops here, as the flag is set only after it.
    if (!laidOut_) return;
    // After the layout has taken the change in.
    QTimer::singleShot(0, this, [this] {
        // Forces a pending layout pass, so that the size hint below counts the faces just shown or
        // hidden.
        layout()->activate();
        // The callback is looked up when the timer fires, so it may be set after the change that
        // led here, or not at all.
        if (model_.onContentHeightChanged) model_.onContentHeightChanged(layout()->sizeHint().height());
    });
}

}  // namespace ombrel
