// The outline column beside the document: the header "OUTLINE", a thin rule, then one row per heading of the
// outline state (indented by level; a click moves the editor and the preview there), or, without headings, a
// short hint in the middle of the column. Every publication of the state rebuilds the rows; they are made as they
// come into view (with a screen above and below), the list keeping the height of them all. With headings the
// column takes the keyboard as a list does: Up, Down, Home and End go from heading to heading, the keyboard's
// heading ringed while the column has the keyboard, and Return chooses it as a click does.
#pragma once

#include "app/ui/DocumentViewFactory.h"

#include <QList>

#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ombrel {

class HeadingRow;
class OutlineState;

class OutlineView final : public DocumentOutlinePanel {
    Q_OBJECT
public:
    static constexpr const char* kHeader = "OUTLINE";
    static constexpr const char* kEmptyTitle = "No headings";
    static constexpr const char* kEmptyHint = "Add headings with # to build an outline";

    explicit OutlineView(OutlineState& state, QWidget* parent = nullptr);

    // Makes the document area's outline column this panel.
    static void registerWith(DocumentViewFactory& factory);

    // The rows made so far, those in view and a screen around them, in list order; none while the outline is empty.
    QList<HeadingRow*> rows() const { return rows_; }
    static constexpr int kBottomMargin = 8;
    // The scroll area of the rows; none while the outline is empty.
    QScrollArea* scrollArea() const { return scrollArea_; }
    // The empty outline's message; none while there are headings.
    QWidget* emptyMessage() const { return emptyMessage_; }

    QSize sizeHint() const override { return {200, DocumentOutlinePanel::sizeHint().height()}; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void showRowsInView();
    void applyColors();
    // Puts the keyboard on that heading (kept within the list) and scrolls it into view.
    void moveKeyboardRow(qsizetype row);
    void showKeyboardRing();

    OutlineState& state_;
    QVBoxLayout* layout_;
    QLabel* header_;
    QWidget* separator_;
    QWidget* content_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* list_ = nullptr;          // the scroll area's content
    std::vector<int> rowTops_;         // each heading's row's top in the list, then the bottom of the last
    qsizetype firstRow_ = 0;           // the heading of rows_.front()
    QWidget* emptyMessage_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QList<HeadingRow*> rows_;
    qsizetype keyboardRow_ = -1;  // the heading the keys are on, by its place; -1 until the column first has them
};

}  // namespace ombrel
