// ombrel-stub-llm, the app for whole-app trials (never installed): the LLM service and the page reader are
// loopback servers fixed at build time, where the fake messages server and a stub reader listen.
#include "app/shell/LaunchEnvironment.h"

#include "core/sys/URLFetcher.h"

#include <QUrl>

namespace ombrel {

ParvaneApp::Environment launchEnvironment(bool launchInBackground) {
    ParvaneApp::Environment environment = ParvaneApp::Environment::production(launchInBackground);
    environment.llmEndpoint = LlmEndpoint(QUrl(QStringLiteral(OMBREL_TEST_LLM_BASE_URL)));
    environment.pageReader = URLFetcher(OMBREL_TEST_READER_ENDPOINT);
    return environment;
}

}  // namespace ombrel
