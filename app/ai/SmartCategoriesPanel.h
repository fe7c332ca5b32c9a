// The sidebar's Smart Categories panel: a header, one line per category with its notes (a toggle with the symbol
// in the category's colour and the count), the notes of an expanded category in a list view (it can hold
// thousands), and a divider. Shown only while the feature is on and some note has a category; otherwise it takes
// no space. A note's context menu sets a manual category or clears it.
//
// The model's rows are shown in place: a category keeps its line and its list while it is listed, and a list takes
// in a new set of notes row by row, so that while a categoriser writes batch after batch nothing under the pointer
// jumps or is made again, and a click acts on the line or note it began on.
#pragma once

#include "app/ai/SmartCategoriesViewModel.h"

#include <QAbstractButton>
#include <QList>
#include <QListView>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace ombrel {

class Preferences;

// The flat full-width toggle of one category.
class CategoryLineButton final : public QAbstractButton {
    Q_OBJECT
public:
    CategoryLineButton(NoteCategory category, std::int64_t count, bool expanded, QWidget* parent = nullptr);
    void setState(std::int64_t count, bool expanded);
    QSize sizeHint() const override;
    NoteCategory category() const { return category_; }
    bool isExpanded() const { return expanded_; }
    std::int64_t count() const { return count_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NoteCategory category_;
    std::int64_t count_;
    bool expanded_;
};

class CategoryNoteModel;

// The notes of one expanded category.
class CategoryNoteList final : public QListView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kMaxVisibleRows = 12;

    CategoryNoteList(NoteCategory category, std::vector<SmartCategoriesViewModel::ListedNote> notes,
                     QWidget* parent = nullptr);
    // The notes listed now: a note listed before keeps its row (and a press on it), the others go or come.
    void setNotes(std::vector<SmartCategoriesViewModel::ListedNote> notes);
    QSize sizeHint() const override;
    NoteCategory category() const { return category_; }
    const SmartCategoriesViewModel::ListedNote& note(int row) const;

private:
    NoteCategory category_;
    CategoryNoteModel* notes_;
};

class SmartCategoriesPanel final : public QWidget {
    Q_OBJECT
public:
    using OpenNote = std::function<void(const QString& vaultRoot, std::int64_t fileId)>;

    SmartCategoriesPanel(SmartCategoriesViewModel& model, Preferences& preferences, OpenNote open,
                         QWidget* parent = nullptr);

    // The name a note line shows: `filename` without one trailing Markdown extension (".md", ".markdown", ".mdown",
    // ".mkd", ".mkdn", ".mdwn", ".mdx", compared in lower case, tried in that order).
    static QString displayName(const QString& filename);

    // The context menu of a listed note, as the user would get it.
    QMenu* makeNoteMenu(NoteCategory listedUnder, const SmartCategoriesViewModel::ListedNote& note, QWidget* parent);

    QList<CategoryLineButton*> categoryLines() const { return findChildren<CategoryLineButton*>(); }
    QList<CategoryNoteList*> noteLists() const { return findChildren<CategoryNoteList*>(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    // A listed category's widgets, in the column in this order.
    struct Section {
        NoteCategory category;
        CategoryLineButton* line = nullptr;
        QLabel* none = nullptr;            // expanded without notes
        CategoryNoteList* list = nullptr;  // expanded with notes
    };

    // Brings the column to the model's rows.
    void showRows();
    void place(QWidget* widget, int at);
    CategoryLineButton* makeLine(const SmartCategoriesViewModel::Row& row);
    QLabel* makeNoNotesLabel();
    static void tintNoNotesLabel(QLabel& none);
    CategoryNoteList* makeNoteList(const SmartCategoriesViewModel::Row& row);
    void updateVisibility();

    SmartCategoriesViewModel& model_;
    Preferences& preferences_;
    OpenNote open_;
    QLabel* header_ = nullptr;
    QWidget* sections_ = nullptr;
    QVBoxLayout* sectionsBox_ = nullptr;
    std::vector<Section> shown_;  // in the model's order
    QWidget* divider_ = nullptr;
};

}  // namespace ombrel
