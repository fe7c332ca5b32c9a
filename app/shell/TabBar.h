// The strip of open documents above the document area, shown only while two or more are open. It keeps no
// document state: it is rebuilt from the workspace's documents and active id, and its clicks ask the
// workspace to activate or close a document, which alone decides what happens. No reordering, no menu.
#pragma once

#include "app/workspace/OpenDocument.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace ombrel {

class WorkspaceManager;

class TabItem final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitlePixelSize = 12;

    enum class Accessory { closeButton, dirtyDot, placeholder };
    static Accessory accessoryFor(bool active, bool hovering, bool dirty);
    // The file name without its last extension, or the untitled document's display name.
    static QString title(const OpenDocument& document);
    // Exact comparison with the saved text.
    static bool isDirty(const OpenDocument& document) { return document.text != document.lastSavedText; }

    explicit TabItem(QWidget* parent = nullptr);
    void setDocument(const OpenDocument& document, bool active);

    QUuid documentID() const { return id_; }
    bool isActive() const { return active_; }
    bool isHovering() const { return hovering_; }
    Accessory accessory() const { return accessoryFor(active_, hovering_, dirty_); }
    QString titleText() const;
    QToolButton* closeButton() const { return close_; }

signals:
    void selectRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovering(bool hovering);
    void applyAccessory();

    QUuid id_;
    bool active_ = false;
    bool dirty_ = false;
    bool hovering_ = false;
    QLabel* title_;
    QWidget* accessoryBox_;
    QToolButton* close_;
};

class TabBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 38;
    static constexpr int kHairlineHeight = 1;

    explicit TabBar(WorkspaceManager& workspace, QWidget* parent = nullptr);

    // In document order.
    QList<TabItem*> items() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    WorkspaceManager& workspace_;
    QScrollArea* scroll_;
    QHBoxLayout* row_;
    QHash<QUuid, TabItem*> items_;  // kept per document id, so a tab keeps its hover state across rebuilds
};

}  // namespace ombrel
