// The shell's stand-ins for the seams of subsystems that come later: the document area's editor, preview and
// outline (the editor and the preview) and the quick switcher (the navigation panels). Each gives way to its
// owner when that lands.
#pragma once

#include "app/ui/DocumentViewFactory.h"
#include "app/ui/QuickSwitcher.h"

#include <QWidget>

#include <memory>

namespace ombrel {

// A factory with the stand-in editor, preview and outline column registered.
std::shared_ptr<DocumentViewFactory> makeStandInDocumentViews();

// A small floating panel, centred over the active window, that says the quick switcher is not available yet;
// Escape closes it.
class QuickSwitcherStandIn final : public QuickSwitcher {
public:
    static constexpr const char* kMessage =
        "Quick Open is not available yet: it will find notes by name, tag or content here.";

    bool isVisible() const override { return panel_ && panel_->isVisible(); }
    void hide() override;
    void show(const QString& query, const std::optional<QString>& exactTag) override;
    QWidget* panel() const { return panel_.get(); }

private:
    std::unique_ptr<QWidget> panel_;
};

}  // namespace ombrel
