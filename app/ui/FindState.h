// The find bar's state, one per document area: shared by the bar, the editor and (through the document area)
// the preview. The bar shows and edits it; whichever view is active answers it: the view named by
// `activeMode` counts the matches of `query`, reports `matchCount` and `currentIndex`, and moves to the next
// or previous match when the bar asks. Setting a value equal to the current one announces nothing; a focus
// request is always announced. Hiding keeps the query and the counts; the views clear their marks. Main
// thread only.
#pragma once

#include "app/workspace/OpenDocument.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

namespace ombrel {

class FindState final : public QObject {
    Q_OBJECT
  public:
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    qint64 matchCount() const { return matchCount_; }
    void setMatchCount(qint64 count);
    // 1-based position of the current match; 0 when there is none.
    qint64 currentIndex() const { return currentIndex_; }
    void setCurrentIndex(qint64 index);
    // A new value asks the find field to take the keyboard focus again.
    QUuid focusRequest() const { return focusRequest_; }
    void requestFocus();
    // Shows the bar and moves the focus into its field; a second show only refocuses.
    void show();

    // Which view answers the bar: the editor in `edit`, the preview in `preview`.
    ViewMode activeMode = ViewMode::edit;
    std::function<void()> editorNavigateToNext;
    std::function<void()> editorNavigateToPrevious;
    std::function<void()> previewNavigateToNext;
    std::function<void()> previewNavigateToPrevious;

    // The bar's chevrons and Return: the active view's action; nothing when it has none.
    void next();
    void previous();

  signals:
    void visibilityChanged();
    void queryChanged(const QString& query);
    void matchCountChanged();
    void currentIndexChanged();
    void focusRequested();

  private:
    bool visible_ = false;
    QString query_;
    qint64 matchCount_ = 0;
    qint64 currentIndex_ = 0;
    QUuid focusRequest_;
};

}  // namespace ombrel
