/*
 * Lays out one row of controls and wires them up. A segment choice goes straight to the
 * workspace's document tabs, while button clicks leave as signals for the owner to act on. Nothing
 * here listens to the workspace for changes, so the owner has to call refresh() and
 * setDocumentText() whenever the mode, the panels or the text change.
 */
#include "app/shell/DocumentToolbar.h"

#include "app/shell/StatusBar.h"
#include "app/ui/ParvaneToolbarButtonStyle.h"
#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ombrel {

// The status line takes the background service by reference, so the workspace's services must
// already exist here. Every control has this widget as parent, and Qt deletes them with it.
DocumentToolbar::DocumentToolbar(WorkspaceManager& workspace, QWidget* parent)
    : QWidget(parent),
      workspace_(workspace),
      modeControl_(new ParvaneSegmentedControl({{QStringLiteral("edit"), QStringLiteral("pencil"), QStringLiteral("Edit")},
                                                {QStringLiteral("preview"), QStringLiteral("eye"), QStringLiteral("Preview")}},
                                               this)),
      statusLine_(new StatusBar(*workspace.services().background, this)),
      copy_(new ParvaneToolbarButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy document content"), this)),
      backlinks_(new ParvaneToolbarButton(QStringLiteral("link"), QStringLiteral("Backlinks (Shift+Ctrl+B)"), this)),
      outline_(new ParvaneToolbarButton(QStringLiteral("list.bullet.indent"),
                                        QStringLiteral("Document Outline (Shift+Ctrl+O)"), this)),
      find_(new ParvaneToolbarButton(QStringLiteral("magnifyingglass"), QStringLiteral("Find (Ctrl+F)"), this)) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);  // the counts never touch the controls beside them
    row->addWidget(modeControl_, 0, Qt::AlignVCenter);
    // Two equal stretches centre the counts in the gap between the controls, not in the bar: with
    // 100 px on the left and 160 px on the right, they sit 30 px left of the bar's middle.
    row->addStretch(1);
    row->addWidget(statusLine_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    for (ParvaneToolbarButton* button : {copy_, backlinks_, outline_, find_}) buttons->addWidget(button, 0, Qt::AlignVCenter);
    row->addLayout(buttons);

    connect(modeControl_, &ParvaneSegmentedControl::segmentChosen, this, [this](const QString& value) {
        // A value that names no view mode is dropped. The segment ids given in the constructor
        // must therefore match the raw values, which refresh() also selects by.
        if (const std::optional<ViewMode> mode = viewModeFromRawValue(value))
            workspace_.documentTabs().setCurrentViewMode(*mode);
    });
    // The point is the button's lower left corner in screen coordinates, so the receiver can place
    // a menu without knowing the button.
    connect(copy_, &QAbstractButton::clicked, this,
            [this] { emit copyMenuRequested(copy_->mapToGlobal(QPoint(0, copy_->height()))); });
    connect(backlinks_, &QAbstractButton::clicked, this, &DocumentToolbar::backlinksToggleRequested);
    connect(outline_, &QAbstractButton::clicked, this, &DocumentToolbar::outlineToggleRequested);
    connect(find_, &QAbstractButton::clicked, this, &DocumentToolbar::findRequested);
}

void DocumentToolbar::refresh(bool backlinksShown, bool outlineShown) {
    modeControl_->setSelection(rawValue(workspace_.documentTabs().currentViewMode()));
    // The layout skips a hidden button, so the counts shift a little when the last document
    // closes.
    copy_->setVisible(workspace_.documentTabs().activeDocumentID().has_value());
    backlinks_->setActive(backlinksShown);
    outline_->setActive(outlineShown);
}

void DocumentToolbar::setDocumentText(const QString& text, const QString& before,
                                      const std::optional<DifferingStretch>& changed) {
    statusLine_->setDocumentText(text, before, changed);
}

void DocumentToolbar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRect(0, 0, width(), 1), Theme::withAlpha(palette().color(QPalette::WindowText), 0.06));
}

}  // namespace ombrel
