// The seam to the quick switcher of the navigation panels, which the View menu, its shortcuts and a tag clicked in
// the preview or the sidebar open.
#pragma once

#include <QString>

#include <optional>

namespace ombrel {

class QuickSwitcher {
public:
    virtual ~QuickSwitcher() = default;
    virtual bool isVisible() const = 0;
    virtual void hide() = 0;
    // `exactTag`: show only notes carrying that tag; none: names containing the query.
    virtual void show(const QString& query, const std::optional<QString>& exactTag) = 0;

    // Hides a visible switcher, else shows it empty in the contains mode.
    void toggle() {
        if (isVisible()) hide();
        else show(QString(), std::nullopt);
    }
};

}  // namespace ombrel
