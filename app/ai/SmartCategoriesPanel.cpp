#include "app/ai/SmartCategoriesPanel.h"

#include "app/ai/AutoCategorizer.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/Preferences.h"
#include "app/ui/ContextMenus.h"
#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QEvent>
#include <QLabel>
#include <QTextDocument>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ombrel {
namespace {

constexpr int kLineHeight = 26;

QString categoryName(NoteCategory c) { return toQString(displayName(c)); }

const char* symbolName(NoteCategory c) {
    switch (c) {
    case NoteCategory::idea: return "lightbulb";
    case NoteCategory::project: return "folder";
    case NoteCategory::journal: return "book.closed";
    case NoteCategory::research: return "magnifyingglass";
    case NoteCategory::reference: return "book";
    case NoteCategory::todo: return "checklist";
    case NoteCategory::archive: return "archivebox";
    case NoteCategory::other: return "questionmark.folder";
    }
    return "questionmark.folder";
}

class NoteListModel final : public QAbstractListModel {
public:
    NoteListModel(const std::vector<SmartCategoriesViewModel::ListedNote>& notes, QObject* parent)
        : QAbstractListModel(parent), notes_(notes) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(notes_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        const auto& note = notes_[static_cast<std::size_t>(index.row())];
        return role == Qt::DisplayRole ? SmartCategoriesPanel::displayName(toQString(note.file.filename))
                                       : Qt::convertFromPlainText(toQString(note.file.path));  // never markup
    }

private:
    const std::vector<SmartCategoriesViewModel::ListedNote>& notes_;
};

// A note line: "doc.text" 38 from the leading edge, 6, then the name on one line, elided in the middle.
class NoteLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, CategoryNoteList::kRowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, Theme::withAlpha(Theme::textLevel(Theme::TextLevel::primary), 0.06));
        const QRect r = option.rect.adjusted(38, 2, -12, -2);
        p->setPen(Theme::textLevel(Theme::TextLevel::tertiary));
        SymbolTable::paint(*p, QRectF(r.left(), r.center().y() - 5.5, 11, 11), QStringLiteral("doc.text"));
        const QFont font = Theme::systemFont(12);
        p->setFont(font);
        p->setPen(Theme::textLevel(Theme::TextLevel::primary));
        const QRect text = r.adjusted(11 + 6, 0, 0, 0);
        const QString name = QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideMiddle, text.width());
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        p->restore();
    }
};

}  // namespace

CategoryLineButton::CategoryLineButton(NoteCategory category, std::int64_t count, bool expanded, QWidget* parent)
    : QAbstractButton(parent), category_(category), count_(count), expanded_(expanded) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(categoryName(category));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CategoryLineButton::sizeHint() const { return {200, kLineHeight}; }

void CategoryLineButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) p.fillRect(rect(), Theme::withAlpha(Theme::textLevel(Theme::TextLevel::primary), 0.05));
    const QRect r = rect().adjusted(12, 4, -12, -4);
    int x = r.left();
    const int mid = r.center().y();
    p.setPen(Theme::textLevel(Theme::TextLevel::tertiary));
    SymbolTable::paint(p, QRectF(x + 0.5, mid - 4.5, 9, 9),
                       QString::fromLatin1(expanded_ ? "chevron.down" : "chevron.right"));
    x += 10 + 8;
    p.setPen(Theme::categoryColor(category_));
    SymbolTable::paint(p, QRectF(x + 2, mid - 6, 12, 12), QString::fromLatin1(symbolName(category_)));
    x += 16 + 8;
    const QFont nameFont = Theme::systemFont(13);
    p.setFont(nameFont);
    p.setPen(Theme::textLevel(Theme::TextLevel::primary));
    const QString countText = QString::number(count_);
    QFont countFont = Theme::systemFont(11, QFont::Medium);
    // The desktop sans fonts draw tabular digits by default (Qt 6.4 cannot ask for them).
    const QFontMetrics countMetrics(countFont);
    const int pillWidth = countMetrics.horizontalAdvance(countText) + 12;
    const int pillHeight = countMetrics.height() + 2;
    const QRect pill(r.right() - pillWidth + 1, mid - pillHeight / 2, pillWidth, pillHeight);
    p.drawText(QRect(x, r.top(), pill.left() - 8 - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nameFont).elidedText(categoryName(category_), Qt::ElideRight, pill.left() - 8 - x));
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::withAlpha(Theme::textLevel(Theme::TextLevel::secondary), 0.12));
    p.drawRoundedRect(pill, pillHeight / 2.0, pillHeight / 2.0);
    p.setFont(countFont);
    p.setPen(Theme::textLevel(Theme::TextLevel::secondary));
    p.drawText(pill, Qt::AlignCenter, countText);
}

CategoryNoteList::CategoryNoteList(NoteCategory category, std::vector<SmartCategoriesViewModel::ListedNote> notes,
                                   QWidget* parent)
    : QListView(parent), category_(category), notes_(std::move(notes)) {
    setModel(new NoteListModel(notes_, this));
    setItemDelegate(new NoteLineDelegate(this));
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize CategoryNoteList::sizeHint() const {
    // A long category scrolls inside its own list: the panel sits above the outline and must leave it room.
    const int rows = std::min<int>(kMaxVisibleRows, static_cast<int>(notes_.size()));
    return {200, rows * kRowHeight};
}

SmartCategoriesPanel::SmartCategoriesPanel(SmartCategoriesViewModel& model, Preferences& preferences, OpenNote open,
                                           QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences), open_(std::move(open)) {
    setObjectName(QStringLiteral("smartCategoriesPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    header_ = new QLabel(QStringLiteral("Smart Categories").toUpper(), this);
    header_->setFont(Theme::systemFont(11, QFont::DemiBold));
    header_->setContentsMargins(12, 0, 12, 4);
    column->addWidget(header_);
    sections_ = new QWidget(this);
    sectionsBox_ = new QVBoxLayout(sections_);
    sectionsBox_->setContentsMargins(0, 0, 0, 0);
    sectionsBox_->setSpacing(0);
    column->addWidget(sections_);
    column->addSpacing(6);
    divider_ = new QWidget(this);
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(8, 0, 8, 0);
    dividerRow->addWidget(divider_);
    column->addLayout(dividerRow);
    changeEvent(nullptr);

    connect(&model_, &SmartCategoriesViewModel::rowsChanged, this, &SmartCategoriesPanel::rebuild);
    connect(&preferences_, &Preferences::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(AutoCategorizer::kEnabledKey)) updateVisibility();
    });
    rebuild();
}

QString SmartCategoriesPanel::displayName(const QString& filename) {
    const QString lower = filename.toLower();
    for (const char* extension : {".md", ".markdown", ".mdown", ".mkd", ".mkdn", ".mdwn", ".mdx"}) {
        if (lower.endsWith(QLatin1String(extension)))
            return filename.left(filename.size() - qsizetype(qstrlen(extension)));
    }
    return filename;
}

void SmartCategoriesPanel::changeEvent(QEvent* event) {
    if (event) QWidget::changeEvent(event);
    if (event && event->type() != QEvent::PaletteChange && event->type() != QEvent::ApplicationPaletteChange) return;
    QPalette headerPalette = header_->palette();
    headerPalette.setColor(QPalette::WindowText, Theme::textLevel(Theme::TextLevel::secondary));
    header_->setPalette(headerPalette);
    QPalette dividerPalette = divider_->palette();
    dividerPalette.setColor(QPalette::Window, Theme::withAlpha(Theme::textLevel(Theme::TextLevel::quaternary), 0.5));
    divider_->setPalette(dividerPalette);
}

void SmartCategoriesPanel::updateVisibility() {
    setVisible(preferences_.boolValue(QString::fromLatin1(AutoCategorizer::kEnabledKey)) && !model_.rows().empty());
}

void SmartCategoriesPanel::rebuild() {
    while (QLayoutItem* item = sectionsBox_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SmartCategoriesViewModel::Row& row : model_.rows()) {
        const bool expanded = model_.isExpanded(row.category);
        auto* line = new CategoryLineButton(row.category, row.count, expanded, sections_);
        connect(line, &QAbstractButton::clicked, this, [this, c = row.category] { model_.toggleExpanded(c); });
        sectionsBox_->addWidget(line);
        if (!expanded) continue;
        if (row.files.empty()) {
            auto* none = new QLabel(QStringLiteral("No notes"), sections_);
            none->setFont(Theme::systemFont(11));
            none->setContentsMargins(46, 2, 12, 2);
            QPalette palette = none->palette();
            palette.setColor(QPalette::WindowText, Theme::textLevel(Theme::TextLevel::tertiary));
            none->setPalette(palette);
            sectionsBox_->addWidget(none);
            continue;
        }
        auto* list = new CategoryNoteList(row.category, row.files, sections_);
        connect(list, &QListView::clicked, this, [this, list](const QModelIndex& index) {
            const auto& note = list->note(index.row());
            if (open_) open_(note.vaultRoot, note.file.id);
        });
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            const QModelIndex index = list->indexAt(at);
            if (!index.isValid()) return;
            // The panel's, not the list's: a refresh that rebuilds the lists while the menu is open leaves it open.
            QMenu* menu = makeNoteMenu(list->category(), list->note(index.row()), this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list->viewport()->mapToGlobal(at));
        });
        sectionsBox_->addWidget(list);
    }
    updateVisibility();
    // The host reads this panel's size hint on a timer: the new sections must count in it at once.
    sections_->updateGeometry();
    layout()->invalidate();
    updateGeometry();
}

QMenu* SmartCategoriesPanel::makeNoteMenu(NoteCategory listedUnder, const SmartCategoriesViewModel::ListedNote& note,
                                          QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addSection(QStringLiteral("Set category"));
    const QString root = note.vaultRoot;
    const std::int64_t id = note.file.id;
    for (NoteCategory category : kAllNoteCategories) {
        const QString name = categoryName(category) + (category == listedUnder ? QStringLiteral("  \u2713") : QString());
        // Each choice rebuilds the lists, the one the menu came from too: it runs once the menu has closed.
        addItemRunAfterMenuCloses(*menu, SymbolTable::icon(QString::fromLatin1(symbolName(category))), name, this,
                                  [this, root, id, category] { model_.setCategory(root, id, category); });
    }
    menu->addSeparator();
    QAction* clear = addItemRunAfterMenuCloses(
        *menu, SymbolTable::icon(QStringLiteral("xmark.circle"), QColor(0xE5, 0x39, 0x35)),
        QStringLiteral("Clear category"), this, [this, root, id] { model_.clearCategory(root, id); });
    clear->setObjectName(QStringLiteral("clearCategory"));
    return menu;
}

}  // namespace ombrel
