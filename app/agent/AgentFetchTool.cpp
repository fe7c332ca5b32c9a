// fetch_url of the agent: one web page the user shared, as Markdown through the page fetcher, capped for the
// model.
#include "app/agent/AgentTools.h"

#include "app/platform/CoreConversions.h"
#include "core/tools/PageFetchGuard.h"

#include <algorithm>
#include <exception>

namespace ombrel::agent {

ToolResult fetchUrl(const tools::ToolInput& input, const URLFetcher& fetcher, const QStringList& userTexts) {
    const auto argument = input.text("url");
    // The trimmed text itself goes to the reader and into every reply: a parsed URL would be re-spelled.
    const auto url = argument ? tools::PageFetchGuard::validatedURL(*argument) : std::nullopt;
    if (!url) return {QStringLiteral("Error: 'url' must be a valid http(s) URL"), true, {}};
    // Pages, notes and outside agents' proposals can carry instructions; a URL the user never wrote could carry
    // note text out through the reader service.
    const QString urlText = toQString(*url);
    const bool shared = std::any_of(userTexts.begin(), userTexts.end(),
                                    [&](const QString& userText) { return userText.contains(urlText); });
    if (!shared) return {QStringLiteral("Error: fetch_url may only fetch URLs the user shared."), true, {}};

    URLFetcher::FetchResult page;
    try {
        page = fetcher.fetch(*url);
    } catch (const std::exception& e) {
        return {toQString("Failed to fetch " + *url + " \u2014 " + e.what()), true, {}};
    }
    std::string text = "Fetched: " + page.title + "\nSource: " + page.sourceURL + "\n";
    if (const auto cut = tools::PageFetchGuard::cutAtCharacters(page.content, kMaxPageCharacters)) {
        text.append(page.content, 0, *cut);
        text += "\n\n[Content truncated to " + std::to_string(kMaxPageCharacters) +
                " characters \u2014 call fetch_url again with a different URL or section if the user wants more.]";
    } else {
        text += page.content;
    }
    return {toQString(text), false, {}};
}

}  // namespace ombrel::agent
