// The app's version and build number as this build was made: the one source for every place that shows them
// (Settings › About, the diagnostic log's header).
#pragma once

namespace ombrel::sys {

// "1.0.0": the project's version.
const char* shortVersion();
// "1" unless a packaged build set its own (-DOMBREL_BUILD_NUMBER=); never empty.
const char* buildNumber();

}  // namespace ombrel::sys
