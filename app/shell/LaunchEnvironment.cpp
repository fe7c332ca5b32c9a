/*
 * Supplies the production services, passing the background flag through unchanged.
 */
#include "app/shell/LaunchEnvironment.h"

namespace ombrel {

ParvaneApp::Environment launchEnvironment(bool launchInBackground) {
    return ParvaneApp::Environment::production(launchInBackground);
}

}  // namespace ombrel
