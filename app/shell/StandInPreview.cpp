/*
 * Sets up an empty page in the palette's base colour and records the line of each scroll request
 * from AppBus.
 */
#include "app/shell/StandInPreview.h"

#include "app/shell/AppBus.h"

namespace ombrel {

StandInPreview::StandInPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("preview"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    connect(&AppBus::instance(), &AppBus::scrollPreviewToLine, this, [this](int line) { lastScrolledLine_ = line; });
}

}  // namespace ombrel
