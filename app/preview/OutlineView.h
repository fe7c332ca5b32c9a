// The outline column beside the document: the header "OUTLINE", a thin rule, then one row per heading of the
// outline state (indented by level; a click moves the editor and the preview there), or, without headings, a
// short hint in the middle of the column. Every publication of the state rebuilds the rows.
#pragma once

#include "app/ui/DocumentViewFactory.h"

#include <QList>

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

    // The shown rows in list order; none while the outline is empty.
    QList<HeadingRow*> rows() const { return rows_; }
    // The scroll area of the rows; none while the outline is empty.
    QScrollArea* scrollArea() const { return scrollArea_; }
    // The empty outline's message; none while there are headings.
    QWidget* emptyMessage() const { return emptyMessage_; }

    QSize sizeHint() const override { return {200, DocumentOutlinePanel::sizeHint().height()}; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void applyColors();

    OutlineState& state_;
    QVBoxLayout* layout_;
    QLabel* header_;
    QWidget* separator_;
    QWidget* content_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* emptyMessage_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QList<HeadingRow*> rows_;
};

}  // namespace ombrel
