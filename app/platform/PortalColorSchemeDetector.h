// ColorSchemeDetector on the desktop portal (org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no
// preference), read once and followed through its SettingChanged signal. Without a portal, or with no
// preference, the platform palette decides, as it was before the app set its own.
#pragma once

#include "app/platform/ColorSchemeDetector.h"

#include <QDBusVariant>
#include <QVariant>

#include <optional>

namespace ombrel {

class PortalColorSchemeDetector final : public ColorSchemeDetector {
    Q_OBJECT
public:
    PortalColorSchemeDetector();

    bool systemPrefersDark() const override;

    // 1 gives dark, 2 light, anything else none (the palette decides).
    static std::optional<bool> darkFromPortalValue(const QVariant& value);
    // The palette's window colour is darker than mid grey.
    static bool paletteIsDark();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::optional<bool> portalDark_;
    bool paletteDark_;  // taken at creation: later the app's own palette is in place
};

}  // namespace ombrel
