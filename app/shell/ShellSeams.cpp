#include "app/shell/ShellSeams.h"

#include "app/shell/PlaceholderPane.h"
#include "app/shell/WindowClassification.h"

namespace ombrel {

void QuickSwitcherStandIn::hide() {
    if (panel_) panel_->hide();
}

void QuickSwitcherStandIn::show(const QString& query, const std::optional<QString>& exactTag) {
    if (!panel_) {
        panel_ = std::make_unique<PlaceholderPane>(
            QStringLiteral("Quick Open"),
            QStringLiteral("The quick switcher will find notes by name, tag or content here."));
        panel_->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
        panel_->setWindowTitle(QStringLiteral("Quick Open"));
        panel_->resize(520, 320);
        WindowClassification::setRole(panel_.get(), WindowRole::panel);
    }
    panel_->setProperty("query", query);
    panel_->setProperty("exactTag", exactTag.value_or(QString()));
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

}  // namespace ombrel
