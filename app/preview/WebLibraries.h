// Where the web libraries a page loads (KaTeX, highlight.js, Mermaid) are on disk: the folder "web" beside the
// executable, else the build tree's. The build fetches them, so a folder may hold some, all or none.
#pragma once

#include "app/preview/markdown/WebResources.h"

#include <QString>

namespace ombrel {

// The folder the library files are served from; empty when no folder holds any of them.
QString webLibraryFolder();
// The library files that folder holds, by the names pages load them under. Read once per process.
const markdown::LibraryFiles& presentWebLibraries();

}  // namespace ombrel
