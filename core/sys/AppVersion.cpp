/*
 * Returns the values of two macros the build must define, else compilation fails.
 */
#include "core/sys/AppVersion.h"

namespace ombrel::sys {

const char* shortVersion() { return OMBREL_VERSION; }

const char* buildNumber() { return OMBREL_BUILD_NUMBER; }

}  // namespace ombrel::sys
