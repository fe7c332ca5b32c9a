// The main window's menu bar. While it holds the keyboard (after Alt, or Escape from one of its menus), the title
// its arrows, Return and letters act on is drawn highlighted as an open menu's is: the style highlights only the
// title of an open menu, and the bar would look idle while the keys went to it.
#pragma once

#include <QMenuBar>

namespace ombrel {

class MainMenuBar final : public QMenuBar {
    Q_OBJECT
public:
    using QMenuBar::QMenuBar;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

}  // namespace ombrel
