// The app's icon in the desktop's system tray: the anchor that keeps the app reachable while it has no window.
#pragma once

#include <QObject>

#include <memory>

class QMenu;

namespace ombrel {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // The desktop's implementation.
    static std::unique_ptr<TrayIcon> create();

    // False on desktops without a tray (stock GNOME without the AppIndicator extension).
    virtual bool isAvailable() const = 0;
    // Shows the icon with `menu` as its context menu; the caller keeps the menu.
    virtual void show(QMenu* menu) = 0;

signals:
    // The icon itself was clicked (not its menu).
    void activated();
};

}  // namespace ombrel
