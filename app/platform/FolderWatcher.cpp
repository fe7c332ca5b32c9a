#include "app/platform/FolderWatcher.h"

#include "app/platform/InotifyFolderWatcher.h"

namespace ombrel {

std::unique_ptr<FolderWatcher> FolderWatcher::create() { return std::make_unique<InotifyFolderWatcher>(); }

}  // namespace ombrel
