#include "app/shell/ShellSeams.h"

#include "app/shell/PlaceholderPane.h"
#include "app/shell/StandInEditor.h"
#include "app/shell/StandInPreview.h"
#include "app/ui/WindowClassification.h"
#include "app/workspace/WorkspaceManager.h"

#include <QApplication>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

namespace ombrel {

std::shared_ptr<DocumentViewFactory> makeStandInDocumentViews() {
    auto views = std::make_shared<DocumentViewFactory>();
    views->registerEditor([](const DocumentViewContext& context, QWidget* parent) {
        return new StandInEditor(*context.workspace.services().preferences, parent);
    });
    views->registerPreview([](const DocumentViewContext&, QWidget* parent) { return new StandInPreview(parent); });
    views->registerOutlinePanel(
        [](const DocumentViewContext&, QWidget* parent) { return new StandInOutlinePanel(parent); });
    return views;
}

void QuickSwitcherStandIn::hide() {
    if (panel_) panel_->hide();
}

void QuickSwitcherStandIn::show(const QString& query, const std::optional<QString>& exactTag) {
    if (!panel_) {
        panel_ = std::make_unique<PlaceholderPane>(QStringLiteral("Quick Open"), QString::fromUtf8(kMessage));
        panel_->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
        panel_->setWindowTitle(QStringLiteral("Quick Open"));
        panel_->resize(520, 320);
        WindowClassification::setRole(panel_.get(), WindowRole::panel);
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel_.get());
        escape->setContext(Qt::WindowShortcut);
        QObject::connect(escape, &QShortcut::activated, panel_.get(), &QWidget::hide);
    }
    // Over the window it was asked from, as a switcher would be; else in the middle of the screen.
    QRect area;
    if (QWidget* window = QApplication::activeWindow(); window && window != panel_.get()) area = window->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    if (area.isValid()) panel_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, panel_->size(), area));
    panel_->setProperty("query", query);
    panel_->setProperty("exactTag", exactTag.value_or(QString()));
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

}  // namespace ombrel
