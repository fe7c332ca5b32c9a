#include "app/shell/DocumentToolbar.h"

#include "app/shell/DocumentArea.h"
#include "app/shell/ParvaneToolbarButtonStyle.h"
#include "app/shell/StatusBar.h"
#include "app/shell/Theme.h"
#include "app/workspace/WorkspaceManager.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ombrel {

DocumentToolbar::DocumentToolbar(DocumentArea& area, WorkspaceManager& workspace, QWidget* parent)
    : QWidget(parent),
      area_(area),
      workspace_(workspace),
      modeControl_(new ParvaneSegmentedControl({{QStringLiteral("edit"), QStringLiteral("document-edit"),
                                                 QStringLiteral("\u270E"), QStringLiteral("Edit")},
                                                {QStringLiteral("preview"), QStringLiteral("document-preview"),
                                                 QStringLiteral("\u25C9"), QStringLiteral("Preview")}},
                                               this)),
      statusLine_(new StatusBar(this)),
      copy_(new ParvaneToolbarButton(QStringLiteral("edit-copy"), QStringLiteral("\u2750"),
                                     QStringLiteral("Copy document content"), this)),
      backlinks_(new ParvaneToolbarButton(QStringLiteral("insert-link"), QStringLiteral("\u21A9"),
                                          QStringLiteral("Backlinks (Shift+Ctrl+B)"), this)),
      outline_(new ParvaneToolbarButton(QStringLiteral("format-indent-more"), QStringLiteral("\u2630"),
                                        QStringLiteral("Document Outline (Shift+Ctrl+O)"), this)),
      find_(new ParvaneToolbarButton(QStringLiteral("edit-find"), QStringLiteral("\u2315"),
                                     QStringLiteral("Find (Ctrl+F)"), this)) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    row->addWidget(modeControl_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(statusLine_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    for (ParvaneToolbarButton* button : {copy_, backlinks_, outline_, find_}) buttons->addWidget(button, 0, Qt::AlignVCenter);
    row->addLayout(buttons);

    connect(modeControl_, &ParvaneSegmentedControl::segmentChosen, this, [this](const QString& value) {
        if (const std::optional<ViewMode> mode = viewModeFromRawValue(value)) workspace_.setCurrentViewMode(*mode);
    });
    connect(copy_, &QAbstractButton::clicked, this,
            [this] { emit copyMenuRequested(copy_->mapToGlobal(QPoint(0, copy_->height()))); });
    connect(backlinks_, &QAbstractButton::clicked, &area_, &DocumentArea::toggleBacklinks);
    connect(outline_, &QAbstractButton::clicked, &area_, &DocumentArea::toggleOutline);
    connect(find_, &QAbstractButton::clicked, &area_, &DocumentArea::showFind);
}

void DocumentToolbar::refresh() {
    modeControl_->setSelection(rawValue(workspace_.currentViewMode()));
    copy_->setVisible(workspace_.activeDocumentID().has_value());
    backlinks_->setActive(area_.backlinksState().isVisible());
    outline_->setActive(area_.outlineState().isVisible());
}

void DocumentToolbar::setDocumentText(const QString& text) { statusLine_->setDocumentText(text); }

void DocumentToolbar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRect(0, 0, width(), 1), Theme::withAlpha(palette().color(QPalette::WindowText), 0.06));
}

}  // namespace ombrel
