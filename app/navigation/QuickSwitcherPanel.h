// The quick switcher's window: a borderless floating panel, 580 pixels wide, with the search field, a separator
// and the list of rows under it. It paints its own rounded background. Keys typed into the field that move
// through or act on the list are handed to the owner as signals; so are edits, clicks and the panel losing
// activation. Main thread only.
#pragma once

#include "app/navigation/QuickSwitcherItem.h"

#include <QAbstractListModel>
#include <QWidget>

#include <vector>

class QFrame;
class QLineEdit;
class QListView;

namespace ombrel {

// The rows the list shows: the owner's vector, read in place.
class QuickSwitcherListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // None for a row outside the list.
    const QuickSwitcherItem* item(int row) const;
    void reset(const std::vector<QuickSwitcherItem>* items);
    // The rows from `first` on were appended to the vector.
    void appended(int first);

private:
    const std::vector<QuickSwitcherItem>* items_ = nullptr;
    int shown_ = 0;
};

class QuickSwitcherPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 580;
    static constexpr int kEmptyHeight = 48;
    static constexpr int kRowHeight = 36;
    static constexpr int kContentRowHeight = 52;
    static constexpr int kListTop = 49;    // field top 12, height 24, 8 to the separator, 1 of it, 4 to the list
    static constexpr int kListBottom = 6;  // below the list
    static constexpr int kVisibleRows = 10;
    static constexpr int kCornerRadius = 12;

    explicit QuickSwitcherPanel(QWidget* parent = nullptr);

    QLineEdit* searchField() const { return field_; }
    QFrame* separator() const { return separator_; }
    QListView* listView() const { return list_; }
    QuickSwitcherListModel* model() const { return model_; }

    // Shows the separator and the list only when there are rows.
    void setListShown(bool shown);
    int selectedRow() const;
    // Selects `row` alone and scrolls it into view; -1 clears the selection.
    void selectRow(int row);
    // A row's height: 52 with a line number, else 36 (also for a row outside the list).
    static int rowHeight(const QuickSwitcherItem* item);

signals:
    void moveRequested(int step);
    void openRequested();
    void hideRequested();
    void queryEdited(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    QLineEdit* field_ = nullptr;
    QFrame* separator_ = nullptr;
    QListView* list_ = nullptr;
    QuickSwitcherListModel* model_ = nullptr;
};

}  // namespace ombrel
