// The shell's stand-ins for the seams of subsystems that come later: the document area's editor, preview and
// outline (the editor and the preview). Each gives way to its owner when that lands.
#pragma once

#include "app/ui/DocumentViewFactory.h"

#include <memory>

namespace ombrel {

// A factory with the stand-in editor, preview and outline column registered.
std::shared_ptr<DocumentViewFactory> makeStandInDocumentViews();

}  // namespace ombrel
