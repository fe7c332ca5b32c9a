/*
 * Draws a frameless floating window with a search field over a list of results, and turns typing,
 * keys, clicks and loss of activation into signals. It neither searches nor opens notes:
 * QuickSwitcherManager answers the signals, then calls back to select a row, show the list or set
 * the height. The model reads the rows in place from a vector the manager owns and learns of
 * changes through reset and appended, so each change to that vector has to be followed by one of
 * them. A change of size lays the children out again.
 */
#include "app/navigation/QuickSwitcherPanel.h"

#include "app/navigation/QuickSwitcherCells.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowClassification.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace ombrel {

namespace {

constexpr int kFieldTop = 12;
constexpr int kFieldSide = 16;
constexpr int kFieldHeight = 24;
constexpr int kSeparatorGap = 8;

// The hairline of the panel's border and of the separator.
QColor lineColour() { return Theme::withAlpha(Theme::textLevel(Theme::TextLevel::primary), 0.12); }

class Separator final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), lineColour()); }
};

// The panel paints the one background; only the base role is set, so text colours follow the appearance.
void clearBase(QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    widget.setPalette(palette);
}

}  // namespace

// Reports the count last announced to the view, not the vector's size, which can already have
// changed. A valid parent has no children, as the list is flat.
int QuickSwitcherListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QVariant QuickSwitcherListModel::data(const QModelIndex& index, int role) const {
    const QuickSwitcherItem* row = item(index.row());
    if (!row || !index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row->filename;
    if (role == Qt::SizeHintRole) return QSize(QuickSwitcherPanel::kWidth, QuickSwitcherPanel::rowHeight(row));
    return {};
}

const QuickSwitcherItem* QuickSwitcherListModel::item(int row) const {
    // Both bounds are needed: until the next reset or appended call the vector can be shorter than
    // the announced count, or longer.
    if (!items_ || row < 0 || row >= shown_ || row >= int(items_->size())) return nullptr;
    return &(*items_)[std::size_t(row)];
}

// Keeps the pointer without copying, so the vector must outlive its use here or be replaced by
// another reset first. Null gives an empty list.
void QuickSwitcherListModel::reset(const std::vector<QuickSwitcherItem>* items) {
    beginResetModel();
    items_ = items;
    shown_ = items ? int(items->size()) : 0;
    endResetModel();
}

// The new rows must already be in the vector, and `first` must be the count shown before. With 3
// rows shown and 2 added, first is 3, last is 4 and the count becomes 5.
void QuickSwitcherListModel::appended(int first) {
    const int last = items_ ? int(items_->size()) - 1 : first - 1;
    if (last < first) return;
    beginInsertRows({}, first, last);
    // Raised between the begin and end calls, so that the view sees the count change only as part
    // of the insertion.
    shown_ = last + 1;
    endInsertRows();
}

QuickSwitcherPanel::QuickSwitcherPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Quick Open"));
    WindowClassification::setRole(this, WindowRole::panel);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Search notes…"));
    field_->setFont(Theme::systemFont(18));
    field_->setFrame(false);
    clearBase(*field_);
    // The field holds the keyboard focus, so its key presses are caught here before it handles
    // them.
    field_->installEventFilter(this);
    // textEdited fires for the user's edits only; text set by code starts no search.
    connect(field_, &QLineEdit::textEdited, this, &QuickSwitcherPanel::queryEdited);

    separator_ = new Separator(this);
    separator_->hide();

    model_ = new QuickSwitcherListModel(this);
    list_ = new QListView(this);
    list_->setModel(model_);
    // The view does not take ownership of its delegate, hence the list as parent.
    list_->setItemDelegate(new QuickSwitcherRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    // A click on a row leaves the keyboard in the field.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(false);
    list_->viewport()->setAutoFillBackground(false);
    clearBase(*list_);
    clearBase(*list_->viewport());
    list_->hide();
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit openRequested();
    });
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit openRequested();
    });

    resize(kWidth, kEmptyHeight);
}

int QuickSwitcherPanel::rowHeight(const QuickSwitcherItem* item) {
    return item && item->lineNumber ? kContentRowHeight : kRowHeight;
}

void QuickSwitcherPanel::setListShown(bool shown) {
    separator_->setVisible(shown);
    list_->setVisible(shown);
}

int QuickSwitcherPanel::selectedRow() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// Selects one row and scrolls it into view; a negative row clears the selection and the current
// index.
void QuickSwitcherPanel::selectRow(int row) {
    if (row < 0) {
        list_->selectionModel()->clear();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    list_->scrollTo(index);
}

bool QuickSwitcherPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Down: emit moveRequested(+1); return true;
            case Qt::Key_Up: emit moveRequested(-1); return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: emit openRequested(); return true;
            case Qt::Key_Escape: emit hideRequested(); return true;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool QuickSwitcherPanel::event(QEvent* event) {
    // Losing activation (another window activated, a click elsewhere) closes the panel.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) emit hideRequested();
    return QWidget::event(event);
}

void QuickSwitcherPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the one-pixel pen, centred on the path, covers whole edge
    // pixels: a line at 0.5 spans 0 to 1.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, Theme::color(Theme::Color::themeBackground));
    painter.setPen(QPen(lineColour(), 1));
    painter.drawPath(shape);
}

void QuickSwitcherPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void QuickSwitcherPanel::layoutChildren() {
    field_->setGeometry(kFieldSide, kFieldTop, width() - 2 * kFieldSide, kFieldHeight);
    const int separatorTop = kFieldTop + kFieldHeight + kSeparatorGap;
    separator_->setGeometry(0, separatorTop, width(), 1);
    // With no rows the panel is lower than the two margins together (48 against 55), so the height
    // is kept from going negative.
    list_->setGeometry(0, kListTop, width(), std::max(0, height() - kListTop - kListBottom));
}

}  // namespace ombrel
