// "Auto-Link Vault…": the one Auto-Link state of the run and its windows, bound to the workspace.
#include "app/navigation/AutoLinkView.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/workspace/WorkspaceManager.h"

namespace ombrel {

AutoLinkState& ParvaneAppDelegate::autoLinkState() {
    if (!autoLinkState_) autoLinkState_ = std::make_unique<AutoLinkState>();
    return *autoLinkState_;
}

QWidget* ParvaneAppDelegate::openAutoLinkPanel() {
    AutoLinkState& state = autoLinkState();
    state.scan(workspace_.locationList().vaultsInSidebarOrder());
    const auto noteOf = [](const AutoLinkSuggestion& suggestion) {
        return FilePath::fromPath(suggestion.vaultRootURL + u'/' + suggestion.sourcePath);
    };
    AutoLinkView::Actions actions;
    actions.link = [this, noteOf](const AutoLinkSuggestion& suggestion) {
        return workspace_.documentTabs().linkUnlinkedMention(noteOf(suggestion), /*mention=*/suggestion.targetFilename,
                                              /*target=*/suggestion.targetLinkName, suggestion.lineNumber);
    };
    actions.navigate = [this, noteOf](const AutoLinkSuggestion& suggestion) { workspace_.documentTabs().openFile(noteOf(suggestion)); };
    return AutoLinkView::openWindow(state, std::move(actions), mainWindow_);
}

}  // namespace ombrel
