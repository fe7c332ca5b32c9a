/*
 * Wraps the editor in a translucent window that stays on top, paints the background behind it and
 * reports an accepted close through onClose.
 */
#include "app/settings/ScratchpadContentView.h"

#include "app/settings/ScratchpadEditorView.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowClassification.h"

#include <QCloseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ombrel {

ScratchpadContentView::ScratchpadContentView(ScratchpadEditorView* editor)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), editor_(editor) {
    setObjectName(QStringLiteral("scratchpadWindow"));
    WindowClassification::setRole(this, WindowRole::floating);
    setWindowTitle(QString::fromUtf8(kTitle));
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    editor_->setParent(this);
    layout->addWidget(editor_);
    setFocusProxy(editor_);
}

void ScratchpadContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included, instead of blending with what is there, so
    // the background keeps exactly kBackgroundAlpha.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Theme::withAlpha(Theme::color(Theme::Color::themeBackground), kBackgroundAlpha));
}

void ScratchpadContentView::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The base class decides first; a refused close is not reported, and an unset onClose is
    // skipped.
    if (event->isAccepted() && onClose) onClose();
}

}  // namespace ombrel
