/*
 * Shows the notes that refer to the shown note as one flat list under a counted header, and turns
 * clicks into signals for the owner to act on. A change in the state runs rebuild(), which copies
 * both lists into the model, sets the badge, picks the empty text or the list, and asks the layout
 * for a new height. Sizing, painting and hit testing share rowHeight() and buttonRect(), so that
 * they agree on where things lie. The model holds whether the group is open, and each reset must
 * pass that in again.
 */
#include "app/navigation/BacklinksView.h"

#include "app/navigation/PanelPieces.h"
#include "app/ui/Theme.h"

#include <QAbstractListModel>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ombrel {
namespace {

constexpr int kPaddingX = 12;
constexpr int kRowPaddingY = 5;
constexpr int kGroupPaddingTop = 8;
constexpr int kGroupPaddingBottom = 4;
// Used twice, as the list holder's bottom margin and in sizeHint(): the height fits only while
// both use it.
constexpr int kListBottom = 8;
constexpr int kButtonPaddingX = 6;
constexpr int kButtonPaddingY = 2;

// These fonts are both measured for the row and button sizes and used to paint, so a change here
// keeps the two in step.
QFont nameFont() { return Theme::systemFont(12, QFont::Medium); }
QFont contextFont() { return Theme::systemFont(11); }
QFont groupFont() { return Theme::systemFont(11, QFont::Medium); }
QFont buttonFont() { return Theme::systemFont(10, QFont::Medium); }

enum class RowKind { linked, group, unlinked };

struct Row {
    RowKind kind;
    Backlink item;  // empty for the group row
};

// A row without a context line is shorter. With text lines of 15 and 13 pixels, say, it is 5 + 15
// + 13 + 5 = 38 high with context and 25 without.
int rowHeight(const Row& row) {
    if (row.kind == RowKind::group) return kGroupPaddingTop + panel::lineHeight(groupFont()) + kGroupPaddingBottom;
    const int context = row.item.contextLine.isEmpty() ? 0 : panel::lineHeight(contextFont());
    return kRowPaddingY + panel::lineHeight(nameFont()) + context + kRowPaddingY;
}

// QRect::right() is the last pixel inside, hence the + 1. In a row 300 wide from x = 0, right() is
// 299, so a 30 wide button starts at 299 - 12 - 30 + 1 = 258 and ends at 287, leaving 12 pixels
// free.
QRect buttonRect(const QRect& rowRect) {
    const QFontMetrics metrics(buttonFont());
    const int width = metrics.horizontalAdvance(QStringLiteral("Link")) + 2 * kButtonPaddingX;
    const int height = panel::lineHeight(buttonFont()) + 2 * kButtonPaddingY;
    return {rowRect.right() - kPaddingX - width + 1, rowRect.top() + (rowRect.height() - height) / 2, width, height};
}

}  // namespace

// The rows in order: linked, the group, and the unlinked ones while the group is open.
class BacklinksView::Model final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces all rows in one model reset. Mentions of a closed group are left out rather than
    // hidden, so rowCount() and contentHeight() need no special case; without mentions there is no
    // group row at all.
    void reset(const QList<Backlink>& linked, const QList<Backlink>& unlinked, bool open) {
        beginResetModel();
        rows_.clear();
        for (const Backlink& backlink : linked) rows_.push_back({RowKind::linked, backlink});
        // Counted from the list, not from the rows: a closed group with three mentions must still
        // say "Unlinked (3)".
        unlinkedCount_ = unlinked.size();
        if (!unlinked.isEmpty()) {
            rows_.push_back({RowKind::group, {}});
            if (open) {
                for (const Backlink& mention : unlinked) rows_.push_back({RowKind::unlinked, mention});
            }
        }
        open_ = open;
        endResetModel();
    }

    // A flat list: rows have no children, so a valid parent has none.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        const Row& row = rows_[size_t(index.row())];
        return row.kind == RowKind::group ? groupTitle() : row.item.sourceFilename;
    }
    // Does not check the range; the caller must pass a row that exists.
    const Row& row(int at) const { return rows_[size_t(at)]; }
    // Adds up the same heights the delegate reports to the view, so the panel can be made as tall
    // as its rows.
    int contentHeight() const {
        int height = 0;
        for (const Row& row : rows_) height += rowHeight(row);
        return height;
    }
    QString groupTitle() const { return QStringLiteral("Unlinked (%1)").arg(unlinkedCount_); }
    bool isOpen() const { return open_; }

private:
    std::vector<Row> rows_;
    qsizetype unlinkedCount_ = 0;
    bool open_ = false;
};

// Takes no focus, so a click in the list leaves the keyboard where it was.
class BacklinksView::List final : public panel::HoverList {
public:
    List(BacklinksView& panel, QWidget* parent) : HoverList(parent), panel_(panel) { setFocusPolicy(Qt::NoFocus); }

protected:
    void rowClicked(const QModelIndex& index, const QPoint& point) override {
        // A copy, because toggle() resets the model and a receiver of the signals may cause a
        // rebuild; either one replaces the rows.
        const Row row = static_cast<Model*>(model())->row(index.row());
        switch (row.kind) {
            case RowKind::group: toggle(); return;
            case RowKind::linked: emit panel_.openRequested(row.item); return;
            case RowKind::unlinked:
                // The button is drawn only under the pointer, which a click always is.
                if (buttonRect(visualRect(index)).contains(point)) {
                    emit panel_.linkRequested(row.item);
                } else {
                    emit panel_.openRequested(row.item);
                }
                return;
        }
    }

private:
    void toggle();
    BacklinksView& panel_;
};

class BacklinksView::Delegate final : public QStyledItemDelegate {
public:
    Delegate(List& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // The width is left at 0, since names and context lines are elided to the row's width when
        // painted.
        return {0, rowHeight(static_cast<const Model*>(index.model())->row(index.row()))};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const Model*>(index.model());
        const Row& row = model->row(index.row());
        const QRect rect = option.rect;
        painter->save();
        if (row.kind == RowKind::group) {
            const QRect text = rect.adjusted(kPaddingX, kGroupPaddingTop, -kPaddingX, -kGroupPaddingBottom);
            // The arrow is 4 pixels smaller than the text line and drawn 2 below its top, which
            // centres it: 10 pixels in a line of 14.
            const int arrow = panel::lineHeight(groupFont()) - 4;
            panel::drawDisclosure(*painter, QRectF(text.left(), text.top() + 2, arrow, arrow), model->isOpen(),
                                  panel::secondaryText());
            panel::drawElided(*painter, text.adjusted(arrow + 4, 0, 0, 0), groupFont(), panel::secondaryText(),
                              model->groupTitle());
            // This early return needs its own restore() to match the save() above.
            painter->restore();
            return;
        }
        const bool hovered = list_.hoveredRow() == index.row();
        if (hovered) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(panel::primaryAt(0.05));
            painter->drawRoundedRect(QRectF(rect.adjusted(4, 0, -4, 0)), 6, 6);
        }
        int right = rect.right() - kPaddingX;
        if (row.kind == RowKind::unlinked) {
            // The button keeps its place whether shown or not.
            const QRect button = buttonRect(rect);
            // The text ends 6 pixels before the button even when the button is not drawn, so
            // hovering does not elide it anew. With the button at 258, right is 252 and the name
            // covers 12 to 251.
            right = button.left() - 6;
            if (hovered) {
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(panel::primaryAt(0.06));
                painter->drawRoundedRect(QRectF(button), 4, 4);
                painter->setFont(buttonFont());
                painter->setPen(panel::secondaryText());
                painter->drawText(button, Qt::AlignCenter, QStringLiteral("Link"));
            }
        }
        const int left = rect.left() + kPaddingX;
        const int nameHeight = panel::lineHeight(nameFont());
        const QRect name(left, rect.top() + kRowPaddingY, right - left, nameHeight);
        panel::drawElided(*painter, name, nameFont(), panel::primaryText(), row.item.sourceFilename);
        if (!row.item.contextLine.isEmpty()) {
            const QRect context(left, name.bottom() + 1, right - left, panel::lineHeight(contextFont()));
            panel::drawElided(*painter, context, contextFont(), panel::secondaryText(), row.item.contextLine);
        }
        painter->restore();
    }

private:
    List& list_;
};

BacklinksView::BacklinksView(BacklinksState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("backlinksPanel"));
    // With a fixed vertical policy the height is exactly sizeHint(), so whatever changes the rows
    // must call updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kPaddingX, 10, kPaddingX, 6);
    header->setSpacing(6);
    QFont titleFont = Theme::systemFont(11, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    header->addWidget(new panel::TextLine(QStringLiteral("BACKLINKS"), titleFont, &panel::tertiaryText,
                                          Qt::AlignLeft | Qt::AlignVCenter, this));
    badge_ = new panel::CountBadge(Theme::systemFont(10, QFont::Medium), &panel::tertiaryText, 5, 1, this);
    header->addWidget(badge_);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(new panel::Divider(this));

    content_ = new QStackedWidget(this);
    empty_ = new panel::TextLine(QString::fromUtf8(kEmptyText), Theme::systemFont(12), &panel::tertiaryText,
                                 Qt::AlignCenter, this);
    empty_->setContentsMargins(0, 10, 0, 10);
    list_ = new List(*this, this);
    model_ = new Model(this);
    list_->setModel(model_);
    list_->setItemDelegate(new Delegate(*list_, list_));
    auto* listHolder = new QWidget(this);
    auto* holderColumn = new QVBoxLayout(listHolder);
    holderColumn->setContentsMargins(0, 0, 0, kListBottom);
    holderColumn->addWidget(list_);
    // The order counts: rebuild() fetches the list's page as widget 1.
    content_->addWidget(empty_);
    content_->addWidget(listHolder);
    column->addWidget(content_, 1);

    // If both signals come, the group ends closed in either order, as the second handler only
    // keeps what it finds.
    connect(&state_, &BacklinksState::backlinksChanged, this, [this] { rebuild(true); });
    connect(&state_, &BacklinksState::unlinkedMentionsChanged, this, [this] { rebuild(false); });
    // The state may already hold results that no later signal would announce.
    rebuild(true);
}

BacklinksView::~BacklinksView() = default;

// Takes the mentions from the state again, because a closed model does not hold them. The totals
// stay the same, so only the height has to be announced.
void BacklinksView::List::toggle() {
    auto* model = static_cast<Model*>(this->model());
    panel_.model_->reset(panel_.state_.backlinks(), panel_.state_.unlinkedMentions(), !model->isOpen());
    panel_.updateGeometry();
}

// A publication closes the group; a mention leaving the list after its link keeps it as it is.
void BacklinksView::rebuild(bool closeGroup) {
    const bool open = !closeGroup && model_->isOpen();
    model_->reset(state_.backlinks(), state_.unlinkedMentions(), open);
    // The old number may now belong to another row, which would light up without the pointer on
    // it.
    list_->setHoveredRow(-1);
    // Mentions count even while their group is closed: 2 links and 3 mentions give a badge of 5.
    const qint64 total = state_.backlinks().size() + state_.unlinkedMentions().size();
    badge_->setCount(total);
    badge_->setVisible(total >= 1);
    content_->setCurrentWidget(total == 0 ? static_cast<QWidget*>(empty_) : content_->widget(1));
    updateGeometry();
}

QSize BacklinksView::sizeHint() const {
    // Added up by hand, because a stacked widget's own hint is that of its largest page, not the
    // current one. The margins, fonts and the divider's 1 pixel repeat the constructor's and must
    // change with them.
    const int header = 10 + panel::lineHeight(Theme::systemFont(11, QFont::DemiBold)) + 6 + 1;
    const bool empty = content_->currentWidget() == empty_;
    const int content = empty ? 10 + panel::lineHeight(Theme::systemFont(12)) + 10 : model_->contentHeight() + kListBottom;
    return {QWidget::sizeHint().width(), header + content};
}

void BacklinksView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(Theme::Color::themeBackground));
}

// Shown again (the toggle), the panel fades in; its first showing with the document is not animated.
void BacklinksView::showEvent(QShowEvent*) {
    if (!shownBefore_) {
        shownBefore_ = true;
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(Theme::easeOut.durationMs);
    fade->setEasingCurve(Theme::easeOut.easing);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Setting an effect deletes the one before it, so if the panel is shown again during a fade,
    // the old pointer is only compared, never used, and the newer effect stays.
    connect(fade, &QPropertyAnimation::finished, this, [this, effect] {
        if (graphicsEffect() == effect) setGraphicsEffect(nullptr);  // the end state draws without an effect
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Hidden, the panel forgets the hovered row and closes the group.
void BacklinksView::hideEvent(QHideEvent*) {
    // Only an open group needs the rebuild; the line after it clears the hover for a closed one
    // too.
    if (model_->isOpen()) rebuild(true);
    list_->setHoveredRow(-1);
}

QListView* BacklinksView::list() const { return list_; }
bool BacklinksView::isUnlinkedOpen() const { return model_->isOpen(); }
int BacklinksView::hoveredRow() const { return list_->hoveredRow(); }
// isVisibleTo() ignores whether the panel itself is on screen, so the count is also right while
// the panel is hidden.
qint64 BacklinksView::badgeCount() const { return badge_->isVisibleTo(this) ? badge_->count() : 0; }
bool BacklinksView::showsEmptyText() const { return content_->currentWidget() == empty_; }

QRect BacklinksView::rowRect(int row) const { return list_->visualRect(model_->index(row)); }

std::optional<QRect> BacklinksView::linkButtonRect(int row) const {
    // The range is checked before row(), which does not check it. With 2 links and a closed group
    // only rows 0 to 2 exist, and none has a button; opened with 3 mentions, rows 3 to 5 do,
    // hovered or not.
    if (row < 0 || row >= model_->rowCount() || model_->row(row).kind != RowKind::unlinked) return std::nullopt;
    return buttonRect(rowRect(row));
}

}  // namespace ombrel
