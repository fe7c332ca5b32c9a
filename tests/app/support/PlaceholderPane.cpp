/*
 * Builds a static pane, a heading above a dimmed, word-wrapped description, whose parts Qt's
 * parent ownership deletes with it.
 */
#include "tests/app/support/PlaceholderPane.h"

#include "app/ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ombrel {

PlaceholderPane::PlaceholderPane(const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QLabel(title, this);
    heading->setFont(Theme::systemFont(15, QFont::DemiBold));
    auto* text = new QLabel(description, this);
    text->setObjectName(QStringLiteral("placeholderText"));
    text->setFont(Theme::systemFont(13));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    // Stretches 1 and 2 split the spare height: of 300 spare pixels, 100 go above the labels and
    // 200 below.
    layout->addStretch(1);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    // Added without a layout alignment, so the label spans the full width and wraps there.
    layout->addWidget(text);
    layout->addStretch(2);
    setAutoFillBackground(true);
}

}  // namespace ombrel
