// TrayIcon on QSystemTrayIcon, with the icon drawn in code.
#pragma once

#include "app/platform/TrayIcon.h"

#include <QSystemTrayIcon>

namespace ombrel {

class SystemTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    SystemTrayIcon();

    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void show(QMenu* menu) override;

private:
    QSystemTrayIcon icon_;
};

}  // namespace ombrel
