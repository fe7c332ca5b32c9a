// Light document views for tests and benches that look at one part of the document area without the others: a
// plain-text editor, a preview that keeps what it is handed, an empty outline column. A test lays the real view it
// looks at over them.
#pragma once

#include "app/ui/DocumentViewFactory.h"

#include <memory>

namespace ombrel {

// A factory with the stand-in editor, preview and outline column registered.
std::shared_ptr<DocumentViewFactory> makeStandInDocumentViews();

}  // namespace ombrel
