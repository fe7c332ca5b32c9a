#include "app/shell/PaneKeys.h"

#include "app/agent/AgentPanel.h"
#include "app/navigation/BacklinksView.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/shell/SidebarViewController.h"
#include "app/ui/AppBus.h"

#include <QApplication>
#include <QList>

#include <functional>

namespace ombrel {
namespace {

struct Pane {
    QWidget* area;
    std::function<void()> land;  // gives the pane the keyboard
};

bool takesTab(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// The first widget in `area` that Tab would give the keyboard to, in the window's order, the area itself first (the
// outline takes the keys for its headings); none when it has none.
QWidget* firstKeyboardWidget(QWidget* area) {
    if (takesTab(area)) return area;
    for (QWidget* widget = area->nextInFocusChain(); widget && widget != area; widget = widget->nextInFocusChain()) {
        if (area->isAncestorOf(widget) && takesTab(widget)) return widget;
    }
    return nullptr;
}

// A shown pane with no way in of its own: its first widget that takes keys, when it has one.
void addPlainPane(QList<Pane>& panes, QWidget* area) {
    if (!area || !area->isVisible()) return;
    if (QWidget* first = firstKeyboardWidget(area))
        panes.append({area, [first] { first->setFocus(Qt::TabFocusReason); }});
}

QList<Pane> shownPanes(ParvaneSplitViewController& split, AppBus& bus) {
    QList<Pane> panes;
    QWidget* sidebar = split.sidebar();
    auto* sidebarView = qobject_cast<SidebarViewController*>(sidebar);
    FlatSectionOutlineView* rows = sidebarView ? sidebarView->outline() : nullptr;
    if (!split.isSidebarCollapsed() && rows && rows->isVisible()) {
        panes.append({sidebar, [rows] {
                          rows->setFocus(Qt::TabFocusReason);  // a list without a current row makes its first current
                          if (rows->currentIndex().isValid()) rows->scrollTo(rows->currentIndex());
                      }});
    } else if (!split.isSidebarCollapsed()) {
        addPlainPane(panes, sidebar);  // the welcome screen
    }
    QWidget* document = split.documentPane();
    if (document && document->isVisible()) panes.append({document, [&bus] { emit bus.keyboardToDocument(); }});
    auto* detail = qobject_cast<DetailPane*>(document);
    if (DocumentArea* area = detail ? detail->documentArea() : nullptr) {
        addPlainPane(panes, area->backlinksPanel());
        addPlainPane(panes, area->outlinePanel());
    }
    QWidget* agent = split.agentPanel();
    if (!split.isAgentPanelCollapsed() && agent && agent->isVisible()) {
        if (auto* panel = qobject_cast<AgentPanel*>(agent)) panes.append({agent, [panel] { panel->takeKeyboard(); }});
        else addPlainPane(panes, agent);
    }
    return panes;
}

}  // namespace

void PaneKeys::moveKeyboard(ParvaneSplitViewController& split, AppBus& bus, bool forward) {
    const QList<Pane> panes = shownPanes(split, bus);
    if (panes.isEmpty()) return;
    // The innermost pane holding the keyboard: the backlinks lie inside the note's pane.
    QWidget* focus = QApplication::focusWidget();
    qsizetype holding = -1;
    for (qsizetype i = 0; i < panes.size(); ++i) {
        if (focus != panes[i].area && !panes[i].area->isAncestorOf(focus)) continue;
        if (holding < 0 || panes[holding].area->isAncestorOf(panes[i].area)) holding = i;
    }
    const qsizetype count = panes.size();
    const qsizetype next = holding < 0 ? (forward ? 0 : count - 1) : (holding + (forward ? 1 : count - 1)) % count;
    panes[next].land();
}

}  // namespace ombrel
