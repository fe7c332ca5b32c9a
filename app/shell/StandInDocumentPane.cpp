/*
 * Shows the open documents as tabs above a stack that holds either the plain text editor or a
 * label. A tab's position equals the document's position in the workspace's list, so the index is
 * enough to find the document. User actions go to the workspace, and its signals lead back to
 * syncTabs and syncEditorText, which rewrite the widgets from its state. While syncing_ is set,
 * changes that the code makes to tabs or text are not sent back as user input.
 */
#include "app/shell/StandInDocumentPane.h"

#include "app/shell/Theme.h"
#include "app/workspace/WorkspaceManager.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <utility>

namespace ombrel {

StandInDocumentPane::StandInDocumentPane(WorkspaceManager& workspace, QWidget* parent)
    : QWidget(parent),
      workspace_(workspace),
      tabs_(new QTabBar(this)),
      stack_(new QStackedWidget(this)),
      editor_(new QPlainTextEdit(this)),
      noFile_(new QLabel(QStringLiteral("No file open"), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
    layout->addWidget(stack_, 1);
    tabs_->setTabsClosable(true);
    tabs_->setDocumentMode(true);
    tabs_->setExpanding(false);
    tabs_->setFocusPolicy(Qt::NoFocus);
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setFrameShape(QFrame::NoFrame);
    noFile_->setAlignment(Qt::AlignCenter);
    noFile_->setForegroundRole(QPalette::PlaceholderText);
    noFile_->setAutoFillBackground(true);
    noFile_->setBackgroundRole(QPalette::Base);
    stack_->addWidget(noFile_);
    stack_->addWidget(editor_);

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        // Adding the first tab or removing the current one emits this signal too, hence the test
        // of syncing_; the index is -1 when no tab is left.
        if (syncing_ || index < 0 || index >= workspace_.openDocuments().size()) return;
        workspace_.activateDocument(workspace_.openDocuments().at(index).id);
        syncTabs();  // a refused switch (failed save) puts the old tab back
    });
    connect(tabs_, &QTabBar::tabCloseRequested, this, [this](int index) {
        // The tab itself is left alone here; it goes when syncTabs next finds the list of
        // documents shorter.
        if (index < workspace_.openDocuments().size()) workspace_.closeDocument(workspace_.openDocuments().at(index).id);
    });
    connect(editor_, &QPlainTextEdit::textChanged, this, &StandInDocumentPane::handOverText);
    connect(&workspace_, &WorkspaceManager::openDocumentsChanged, this, &StandInDocumentPane::syncTabs);
    connect(&workspace_, &WorkspaceManager::activeDocumentIDChanged, this, &StandInDocumentPane::syncTabs);
    connect(&workspace_, &WorkspaceManager::isDirtyChanged, this, &StandInDocumentPane::syncTabs);
    connect(&workspace_, &WorkspaceManager::currentFileTextChanged, this, &StandInDocumentPane::syncEditorText);
    syncTabs();
    syncEditorText();
}

void StandInDocumentPane::syncTabs() {
    // The former value is put back at the end instead of false, so a nested call cannot lift the
    // guard of the outer one.
    const bool wasSyncing = std::exchange(syncing_, true);
    const QList<OpenDocument>& documents = workspace_.openDocuments();
    while (tabs_->count() > documents.size()) tabs_->removeTab(tabs_->count() - 1);
    // Tabs are reused by position. Closing the first of three documents removes the third tab and
    // gives the other two new titles.
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const OpenDocument& document = documents.at(i);
        const bool active = workspace_.activeDocumentID() == document.id;
        const bool dirty = active ? workspace_.isDirty() : document.hasUnsavedChanges();
        const QString title = document.displayName() + (dirty ? QStringLiteral(" \u2022") : QString());
        if (i >= tabs_->count()) tabs_->addTab(title);
        else tabs_->setTabText(int(i), title);
    }
    const std::optional<qsizetype> active = workspace_.activeDocumentIndex();
    if (active) tabs_->setCurrentIndex(int(*active));
    tabs_->setVisible(!documents.isEmpty());
    stack_->setCurrentWidget(active ? static_cast<QWidget*>(editor_) : noFile_);
    syncing_ = wasSyncing;
    syncEditorText();
}

void StandInDocumentPane::syncEditorText() {
    // Setting the text resets the cursor and the undo history, so equal text is left alone;
    // otherwise a sync that follows typing would throw the cursor back to the start.
    if (editor_->toPlainText() == workspace_.currentFileText()) return;
    const bool wasSyncing = std::exchange(syncing_, true);
    editor_->setPlainText(workspace_.currentFileText());
    syncing_ = wasSyncing;
}

void StandInDocumentPane::handOverText() {
    // Text set by syncEditorText raises textChanged as well but is no edit, and without an active
    // document there is nothing to write to.
    if (syncing_ || !workspace_.activeDocumentID()) return;
    workspace_.setCurrentFileText(editor_->toPlainText());
    workspace_.currentTextDidChange();
}

}  // namespace ombrel
