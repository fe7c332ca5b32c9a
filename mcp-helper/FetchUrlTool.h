// fetch_url: one web page as Markdown through the page fetcher, its content capped for the model. The only
// tool that waits on the network; it blocks just the worker that runs the call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/sys/URLFetcher.h"
#include "mcp-helper/JsonRpc.h"
#include "mcp-helper/ToolArguments.h"

namespace ombrel::mcp {

class FetchUrlTool {
  public:
    // User-perceived characters of page content in a reply.
    static constexpr std::size_t kMaxContentCharacters = 20'000;
    static constexpr std::size_t kMaxURLBytes = 4096;

    explicit FetchUrlTool(URLFetcher fetcher) : fetcher_(std::move(fetcher)) {}

    Json fetchURL(const ToolArguments& arguments) const;

    // The text trimmed of white space and line breaks when it is a URL we may hand to the reader: scheme
    // exactly "http" or "https", no user name or password, a host that is not this machine, a private or a
    // link-local address, and at most kMaxURLBytes. None otherwise. Throws std::runtime_error when libcurl
    // cannot be loaded.
    static std::optional<std::string> validatedURL(std::string_view text);

  private:
    URLFetcher fetcher_;
};

}  // namespace ombrel::mcp
