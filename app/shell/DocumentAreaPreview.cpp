// What the document area hands its preview beyond the text and the mode: the note's file, the font size and
// the find bar, whose counts the preview reports back while it answers the bar.
#include "app/platform/Preferences.h"
#include "app/shell/DocumentArea.h"
#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"

#include <QPointer>

namespace ombrel {

void DocumentArea::bindPreview() {
    Preferences& preferences = *workspace_.services().preferences;
    preview_->setFileURL(workspace_.documentTabs().currentFileURL());
    preview_->setFontSize(Theme::editorFontSize(preferences));
    connect(&workspace_.documentTabs(), &DocumentTabs::currentFileURLChanged, this,
            [this] { preview_->setFileURL(workspace_.documentTabs().currentFileURL()); });
    connect(&preferences, &Preferences::valueChanged, this, [this, &preferences](const QString& key) {
        if (key == QLatin1String(Theme::kEditorFontSizeKey)) preview_->setFontSize(Theme::editorFontSize(preferences));
    });

    const auto handFind = [this] { preview_->setFind(findState_.isVisible(), findState_.query()); };
    handFind();
    connect(&findState_, &FindState::visibilityChanged, this, handFind);
    connect(&findState_, &FindState::queryChanged, this, handFind);
    connect(preview_, &DocumentPreview::findCountsChanged, this, [this](qint64 count, qint64 index) {
        // The preview's counts while it answers the bar; its zeros after the bar was hidden, whichever view answers.
        if (findState_.activeMode != ViewMode::preview && findState_.isVisible()) return;
        findState_.setMatchCount(count);
        findState_.setCurrentIndex(index);
    });
    findState_.previewNavigateToNext = [preview = QPointer<DocumentPreview>(preview_)] {
        if (preview) preview->findNext();
    };
    findState_.previewNavigateToPrevious = [preview = QPointer<DocumentPreview>(preview_)] {
        if (preview) preview->findPrevious();
    };
}

void DocumentArea::enterPreviewMode() {
    // The editor hands over what was typed in the last moments, so the preview loads the text once and current.
    workspace_.documentTabs().flushEditorBuffer();
    findState_.activeMode = ViewMode::preview;
}

}  // namespace ombrel
