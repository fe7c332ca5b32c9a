/*
 * Shows and runs the list of note names that opens while a wiki link is being typed, from the
 * first "[[" to the inserted link. Each edit arrives in textEdited(), which opens the list through
 * show(), refreshes it through update() or closes it. show() needs the panel and the candidates in
 * place before update() fills items_, the one vector that the list model and the row painter both
 * read in place. commitSelection() takes what it needs from items_ and then hides the list before
 * it changes the text. The panel is a child of the text view's window and is built again when the
 * view sits in another window.
 */
#include "app/editor/WikiLinkCompletionManager.h"

#include "app/editor/CompletionRanker.h"
#include "app/editor/ParvaneTextView.h"
#include "app/platform/CoreConversions.h"
#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"
#include "app/workspace/LocationList.h"
#include "core/editing/GraphemeRanges.h"
#include "core/index/VaultIndex.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrel {

// Reads the manager's items_ through a pointer and holds no copy, so the rows change as soon as
// the vector does. Whoever changes the vector must call reload() afterwards, or the view keeps its
// old idea of the rows.
class WikiLinkCompletionModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    const std::vector<WikiLinkCompletionItem>* items = nullptr;

    int rowCount(const QModelIndex& parent) const override {
        // A flat list has no children, so a valid parent has to report 0 rows.
        return parent.isValid() || !items ? 0 : int(items->size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // A row the view still remembers can lie past the end once the vector has shrunk and
        // before reload() has run.
        if (!items || index.row() >= int(items->size())) return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return items->at(index.row()).filename;
        if (role == Qt::SizeHintRole) return QSize(WikiLinkCompletionManager::kWidth, WikiLinkCompletionManager::kRowHeight);
        return {};
    }
    // The reset also drops the view's current index and selection, which is why update() selects
    // row 0 after calling it and not before.
    void reload() {
        beginResetModel();
        endResetModel();
    }
};

namespace {

// The list's frame: the outline panel's colour with round corners.
class CompletionPanel final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, Theme::color(Theme::Color::themeOutlinePanel));
        painter.setPen(QPen(Theme::withAlpha(Theme::textLevel(Theme::TextLevel::primary), 0.12), 1));
        // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole stroke
        // inside the panel and on one row of pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// One row: the document symbol, the name with its matched characters in bold accent, and the folder.
class CompletionCellDelegate final : public QStyledItemDelegate {
public:
    // The items are held by reference, so each paint sees the manager's present list without being
    // told of a change.
    CompletionCellDelegate(const std::vector<WikiLinkCompletionItem>& items, QObject* parent)
        : QStyledItemDelegate(parent), items_(items) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {WikiLinkCompletionManager::kWidth, WikiLinkCompletionManager::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() >= int(items_.size())) return;
        const WikiLinkCompletionItem& item = items_[index.row()];
        const QRectF row = option.rect;
        const bool dark = Theme::isDark();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected) {
            QPainterPath selection;
            selection.addRoundedRect(row.adjusted(4, 1, -4, -1), 5, 5);
            painter->fillPath(selection, Theme::withAlpha(Theme::color(Theme::Color::themeAccent), 0.15));
        }
        painter->setPen(Theme::textLevel(Theme::TextLevel::tertiary));
        SymbolTable::paint(*painter, QRectF(row.left() + 10, row.center().y() - 8, 16, 16), QStringLiteral("doc.text"));

        // The name keeps its width; the folder gives way first.
        const QFont nameFont = Theme::systemFont(12);
        QFont boldFont = Theme::systemFont(12, QFont::Bold);
        QTextLayout name(item.filename, nameFont);
        QList<QTextLayout::FormatRange> ranges;
        // The matched ranges count UTF-16 units of the filename, as the format ranges of
        // QTextLayout do, so they pass over unchanged.
        for (const editing::TextRange& range : item.matchedRanges) {
            QTextCharFormat format;
            format.setFont(boldFont);
            format.setForeground(Theme::color(Theme::Color::themeAccent));
            ranges.append({range.location, range.length, format});
        }
        name.setFormats(ranges);
        name.beginLayout();
        QTextLine line = name.createLine();
        // A width no name reaches keeps the text on one line, so its natural width is that of the
        // full name, bold parts included.
        line.setLineWidth(1e6);
        name.endLayout();
        // Left margin 10, symbol 16 and gap 6 put the name 32 from the row's left edge. In a row
        // 300 wide starting at 0 the right limit is 290, which leaves a name at most 258.
        const qreal nameLeft = row.left() + 10 + 16 + 6;
        const qreal right = row.right() - 10;
        const qreal nameWidth = std::min<qreal>(line.naturalTextWidth(), std::max<qreal>(0, right - nameLeft));
        const QColor nameColour = dark ? QColor(Qt::white) : QColor(Qt::black);
        painter->setPen(nameColour);
        const qreal baselineTop = row.center().y() - line.height() / 2;
        // nameWidth is the smaller of the natural width and the room left, so this holds just when
        // the whole name fits. A longer name is elided and drawn in the plain font, without the
        // accent on its matches.
        if (line.naturalTextWidth() <= nameWidth) {
            name.draw(painter, QPointF(nameLeft, baselineTop));
        } else {
            painter->setFont(nameFont);
            painter->drawText(QRectF(nameLeft, row.top(), nameWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                              QFontMetricsF(nameFont).elidedText(item.filename, Qt::ElideRight, nameWidth));
        }

        // The folder is what stands before the last slash: "a/b/c.md" gives "a/b". A note at the
        // top of its vault has no slash, and no folder is drawn.
        const qsizetype slash = item.relativePath.lastIndexOf(u'/');
        const QString folder = slash < 0 ? QString() : item.relativePath.left(slash);
        const qreal pathLeft = nameLeft + nameWidth + 6;
        // With 8 or less left beside the name, the folder is left out altogether.
        if (!folder.isEmpty() && right - pathLeft > 8) {
            const QFont pathFont = Theme::systemFont(10);
            painter->setFont(pathFont);
            painter->setPen(dark ? Theme::withAlpha(Qt::white, 0.45) : Theme::withAlpha(Qt::black, 0.4));
            const qreal width = right - pathLeft;
            painter->drawText(QRectF(pathLeft, row.top(), width, row.height()), Qt::AlignVCenter | Qt::AlignRight,
                              QFontMetricsF(pathFont).elidedText(folder, Qt::ElideRight, width));
        }
        painter->restore();
    }

private:
    const std::vector<WikiLinkCompletionItem>& items_;
};

}  // namespace

// The constructor and destructor are defined here because the header only declares
// CompletionRanker, and a unique_ptr needs the full type to delete it.
WikiLinkCompletionManager::WikiLinkCompletionManager() = default;
WikiLinkCompletionManager::~WikiLinkCompletionManager() = default;

// locations_ turns null when its list is destroyed, so a new list at the same address still
// compares as different here. The raw pointer kept in collectedFor_ could not tell the two apart.
void WikiLinkCompletionManager::setLocations(LocationList* locations) {
    // Another workspace (or one made where a gone one lived) has its own notes.
    if (locations_ != locations) collectedFor_.reset();
    locations_ = locations;
}

QListView* WikiLinkCompletionManager::listView() const { return list_; }

void WikiLinkCompletionManager::setRanker(std::unique_ptr<CompletionRanker> ranker) {
    ranker_ = std::move(ranker);
    // The new ranker has not been given the names yet; without its key, the next collectFiles()
    // gathers them again and prepares it.
    collectedFor_.reset();
}

void WikiLinkCompletionManager::buildPanel() {
    if (!activeTextView_) return;
    QWidget* window = activeTextView_->window();
    // The panel is kept from one showing to the next as long as the text view stays in the same
    // window.
    if (panel_ && panel_->parentWidget() == window) return;
    // The list, model and delegate are children of the panel and go with it. panel_ and list_ then
    // read null by themselves, but model_ is a plain pointer, so the methods that use it must test
    // panel_ first.
    delete panel_;
    auto* panel = new CompletionPanel(window);
    panel->setObjectName(QStringLiteral("completionPanel"));
    panel->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* list = new QListView(panel);
    list->setObjectName(QStringLiteral("completionList"));
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    model_ = new WikiLinkCompletionModel(list);
    // The address of the member vector stays the same however its contents change, so it is set
    // once for each panel.
    model_->items = &items_;
    list->setModel(model_);
    // setModel() and setItemDelegate() take no ownership; the list given as parent is what deletes
    // both.
    list->setItemDelegate(new CompletionCellDelegate(items_, list));
    layout->addWidget(list);
    // commitSelection() works on the selected row, so the clicked row has to be selected first.
    connect(list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        selectRow(index.row());
        commitSelection();
    });
    panel->resize(kWidth, 0);
    panel->hide();
    panel_ = panel;
    list_ = list;
}

// Gathers the candidates and prepares the ranker with their names. Without locations both are
// emptied and the key is dropped, so that a later call with locations gathers afresh.
void WikiLinkCompletionManager::collectFiles() {
    if (!locations_) {
        allFiles_.clear();
        allNames_.clear();
        collectedFor_.reset();
        if (ranker_) ranker_->prepare({});
        return;
    }
    // The key pairs the list with its index revision; a change in either makes the names out of
    // date.
    const std::pair<const LocationList*, qint64> key{locations_.data(),
                                                     locations_->indexDriver().vaultIndexRevision()};
    // An unchanged index holds the same notes: the names prepared last time still stand.
    if (collectedFor_ == key) return;
    allFiles_.clear();
    for (const auto& index : locations_->vaultsInSidebarOrder()) {
        for (NoteName& note : index->allNoteNames()) allFiles_.push_back({std::move(note.filename), std::move(note.path)});
    }
    std::vector<std::string> names;
    names.reserve(allFiles_.size());
    allNames_.clear();
    allNames_.reserve(allFiles_.size());
    // names, allNames_ and allFiles_ are filled in the same order, because the index the ranker
    // returns is used on both members in update(). The QString copies are made once here, so
    // typing does not convert them again.
    for (const auto& candidate : allFiles_) {
        names.push_back(candidate.filename);
        allNames_.push_back(toQString(candidate.filename));
    }
    if (!ranker_) ranker_ = CompletionRanker::makeFuzzy();
    ranker_->prepare(names);
    collectedFor_ = key;
}

// The panel must exist before update() can reload and select in it, and the files must be
// collected before it can pick any. The first update() has an empty query and also sizes and
// places the panel, so it appears where it belongs.
void WikiLinkCompletionManager::show(ParvaneTextView* textView, int trigger) {
    if (!textView) return;
    activeTextView_ = textView;
    trigger_ = trigger;
    buildPanel();
    collectFiles();
    update(QString());
    if (panel_) {
        panel_->show();
        panel_->raise();
    }
    visible_ = true;
}

void WikiLinkCompletionManager::update(const QString& query) {
    items_.clear();
    const auto itemFor = [this](std::size_t index) {
        const auto& candidate = allFiles_[index];
        return WikiLinkCompletionItem{allNames_[index], toQString(candidate.path), 0, {}};
    };
    // Nothing is ranked for an empty query: the first 50 candidates are shown in the order they
    // were collected, with score 0 and no matches marked.
    if (query.isEmpty()) {
        const std::size_t count = std::min<std::size_t>(kMaximumItems, allFiles_.size());
        for (std::size_t i = 0; i < count; ++i) items_.push_back(itemFor(i));
    } else if (ranker_) {
        for (const CompletionRanker::Ranked& ranked : ranker_->rank(query, kMaximumItems)) {
            WikiLinkCompletionItem item = itemFor(ranked.index);
            item.score = ranked.score;
            item.matchedRanges = editing::utf16Ranges(toU16View(item.filename), ranked.ranges);
            items_.push_back(std::move(item));
        }
    }
    // The order matters from here on: the reset clears the selection, so the row is selected after
    // it, and the placing uses the new height to tell whether the panel fits below the caret. With
    // no items the list stays open at height 0, and a later query can fill it again.
    if (model_ && panel_) model_->reload();
    if (!items_.empty()) selectRow(0);
    resizePanel();
    positionPanel();
}

int WikiLinkCompletionManager::selectedRow() const {
    if (!list_ || !panel_) return -1;
    const QModelIndex current = list_->currentIndex();
    // The current row counts only if it is also selected; otherwise the answer is -1, as it is
    // without a panel.
    return current.isValid() && list_->selectionModel()->isSelected(current) ? current.row() : -1;
}

bool WikiLinkCompletionManager::hasCommittableSelection() const {
    const int row = selectedRow();
    return row >= 0 && row < int(items_.size());
}

void WikiLinkCompletionManager::selectRow(int row) {
    if (!list_ || !panel_ || !model_) return;
    const QModelIndex index = model_->index(row, 0);
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    list_->scrollTo(index);
}

void WikiLinkCompletionManager::moveSelectionDown() {
    if (!list_ || items_.empty()) return;
    const int row = selectedRow();
    // The selection stops at the last row and does not wrap: with 3 items, row 2 stays row 2. From
    // no selection, moving either way goes to row 0.
    selectRow(row < 0 ? 0 : std::min(row + 1, int(items_.size()) - 1));
}

void WikiLinkCompletionManager::moveSelectionUp() {
    if (!list_ || items_.empty()) return;
    const int row = selectedRow();
    selectRow(row < 0 ? 0 : std::max(row - 1, 0));
}

void WikiLinkCompletionManager::resizePanel() {
    if (!panel_ || !list_) return;
    list_->setVisible(!items_.empty());
    const int rows = std::min<int>(int(items_.size()), kVisibleRows);
    // The extra 8 is the layout's margin of 4 above and below. Three items give 3 * 32 + 8 = 104;
    // 50 items are held to 8 rows, 264, and the rest scroll.
    const int height = rows == 0 ? 0 : rows * kRowHeight + 8;
    panel_->setGeometry(panel_->x(), panel_->y(), kWidth, height);
}

void WikiLinkCompletionManager::positionPanel() {
    if (!activeTextView_ || !panel_) return;
    QTextCursor caret = activeTextView_->textCursor();
    // With a selection, the panel is placed by its start, whichever end the caret is at.
    caret.setPosition(caret.selectionStart());
    const QRect rect = activeTextView_->cursorRect(caret);
    QWidget* window = panel_->parentWidget();
    // The panel is a child of the window, so the caret's place is mapped from the viewport to
    // window coordinates. mapTo() needs that window to be an ancestor of the viewport, as it is
    // when buildPanel() has taken it from this view.
    const QPoint top = activeTextView_->viewport()->mapTo(window, rect.topLeft());
    const QPoint bottom = activeTextView_->viewport()->mapTo(window, rect.bottomLeft() + QPoint(0, 1));
    const QRect area = window->rect();
    int x = top.x();
    int y = bottom.y();
    // QRect::right() is one less than left plus width, hence the + 1. In a window 800 wide, a
    // caret at 600 would put the panel's end at 900, so x becomes 500.
    if (x + panel_->width() > area.right() + 1) x = area.right() + 1 - panel_->width();
    x = std::max(x, area.left());
    // No room below inside the window: the list stands above the caret line.
    if (y + panel_->height() > area.bottom() + 1) y = top.y() - panel_->height();
    // If there is no room above either, the panel starts at the window's top edge.
    y = std::max(y, area.top());
    panel_->move(x, y);
    panel_->raise();
}

// Forgets the view and the items but keeps the panel and the collected files, so the next show()
// in the same window with an unchanged index has little to do.
void WikiLinkCompletionManager::hide() {
    if (!visible_) return;
    if (panel_) panel_->hide();
    visible_ = false;
    activeTextView_ = nullptr;
    items_.clear();
    if (model_ && panel_) model_->reload();
}

void WikiLinkCompletionManager::commitSelection() {
    const int row = selectedRow();
    ParvaneTextView* view = activeTextView_;
    if (!view || !list_ || row < 0 || row >= int(items_.size())) {
        hide();
        return;
    }
    const QString text = view->toPlainText();
    const int caret = view->textCursor().position();
    const std::optional<editing::TextRange> range =
        editing::CompletionRules::completionCommitRange(toU16View(text), trigger_, caret);
    const WikiLinkCompletionItem& item = items_[row];
    // The name is a copy of its own, made before hide(), which clears items_ and leaves `item`
    // referring to nothing.
    const std::string name = editing::CompletionRules::completionLinkName(
        {toStdString(item.filename), toStdString(item.relativePath)}, allFiles_);
    // Hiding comes before the edit, so that textEdited() no longer takes the list as open if the
    // insertion is reported to it.
    hide();
    if (!range) return;
    QTextCursor cursor(view->document());
    cursor.setPosition(range->location);
    // Moving with the anchor kept selects the range, and insertText() then replaces it. The edit
    // block makes the replacement one undo step.
    cursor.setPosition(range->end(), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(QStringLiteral("[[") + toQString(name) + QStringLiteral("]]"));
    cursor.endEditBlock();
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
}

void WikiLinkCompletionManager::textEdited(ParvaneTextView& textView, std::u16string_view text, int caret,
                                           std::u16string_view replacement,
                                           std::span<const editing::ProtectedRange> protectedRanges) {
    if (visible_ && activeTextView_ == &textView) {
        // trigger_ stays as show() set it while the list is open, and the query is cut anew from
        // the whole text at each edit, so no typed characters need to be kept here.
        const editing::CompletionRules::CompletionState state =
            editing::CompletionRules::completionState(text, caret, trigger_);
        if (state.action == editing::CompletionRules::CompletionState::Action::hide) hide();
        else update(toQString(editing::slice(text, state.query)));
        return;
    }
    if (visible_) return;  // another view's list
    if (const auto trigger = editing::CompletionRules::completionTrigger(text, caret, replacement, protectedRanges)) {
        show(&textView, *trigger);
    }
}

}  // namespace ombrel
