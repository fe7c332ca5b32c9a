#include "app/workspace/WorkspaceServices.h"

#include "app/platform/CoreConversions.h"
#include "app/workspace/MessageBoxPrompter.h"
#include "core/sys/DiagnosticLog.h"

namespace ombrel {

WorkspaceServices WorkspaceServices::production() {
    WorkspaceServices s;
    s.preferences = std::make_shared<Preferences>(Preferences::defaultFilePath());
    s.bookmarks = std::make_shared<InodeBookmarkCodec>();
    s.access = std::make_shared<ReadabilityAccessService>();
    s.prompter = std::make_shared<MessageBoxPrompter>();
    s.savePanel = std::make_shared<FileDialogSavePanel>();
    s.log = [](const QString& message) { DiagnosticLog::log(toStdString(message)); };
    return s;
}

}  // namespace ombrel
