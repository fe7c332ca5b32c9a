// The backlinks panel under the document: a header with the count, a divider and one list of the notes that
// link to the shown note, then the "Unlinked (n)" group (closed at first) of the notes that only name it. A click
// on a row asks to open its note; an unlinked row's "Link" button, shown while the row is hovered, asks to turn
// the mention into a link. The rows are rebuilt at every publication of the state.
#pragma once

#include "app/navigation/BacklinksState.h"

#include <QWidget>

#include <optional>

class QListView;
class QStackedWidget;

namespace ombrel {

namespace panel {
class CountBadge;
class TextLine;
}  // namespace panel

class BacklinksView final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kEmptyText = "No other documents link to this file";

    explicit BacklinksView(BacklinksState& state, QWidget* parent = nullptr);
    ~BacklinksView() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // For tests and the document area: the list, its rows in viewport coordinates and the parts of a row.
    QListView* list() const;
    bool isUnlinkedOpen() const;
    int hoveredRow() const;
    // The row's rectangle, and where its "Link" button lies (unlinked rows only).
    QRect rowRect(int row) const;
    std::optional<QRect> linkButtonRect(int row) const;
    qint64 badgeCount() const;
    bool showsEmptyText() const;

signals:
    void openRequested(const ombrel::Backlink& backlink);
    void linkRequested(const ombrel::Backlink& mention);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    class Model;
    class List;
    class Delegate;

    void rebuild(bool closeGroup);

    BacklinksState& state_;
    panel::CountBadge* badge_ = nullptr;
    QStackedWidget* content_ = nullptr;
    panel::TextLine* empty_ = nullptr;
    List* list_ = nullptr;
    Model* model_ = nullptr;
    bool shownBefore_ = false;
};

}  // namespace ombrel
