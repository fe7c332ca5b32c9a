// The services the app runs on, chosen when the program is linked: `ombrel` links LaunchEnvironment.cpp, the
// real ones; the tests' build for whole-app trials links its own, with the LLM service and the page reader on
// loopback.
#pragma once

#include "app/shell/ParvaneApp.h"

namespace ombrel {

ParvaneApp::Environment launchEnvironment(bool launchInBackground);

}  // namespace ombrel
