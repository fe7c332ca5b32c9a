// fetch_url: one web page as Markdown through the page fetcher, its content capped for the model. The only
// tool that waits on the network; it blocks just the worker that runs the call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/sys/URLFetcher.h"
#include "core/tools/PageFetchGuard.h"
#include "mcp-helper/JsonRpc.h"
#include "mcp-helper/ToolArguments.h"

namespace ombrel::mcp {

class FetchUrlTool {
  public:
    // User-perceived characters of page content in a reply.
    static constexpr std::size_t kMaxContentCharacters = 20'000;
    static constexpr std::size_t kMaxURLBytes = tools::PageFetchGuard::kMaxURLBytes;

    explicit FetchUrlTool(URLFetcher fetcher) : fetcher_(std::move(fetcher)) {}

    Json fetchURL(const ToolArguments& arguments) const;

    // The shared guard (tools::PageFetchGuard::validatedURL): the trimmed text when it is a public http(s) URL
    // we may hand to the reader. Throws std::runtime_error when libcurl cannot be loaded.
    static std::optional<std::string> validatedURL(std::string_view text);

  private:
    URLFetcher fetcher_;
};

}  // namespace ombrel::mcp
