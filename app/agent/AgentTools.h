// The agent's tools as they run on a worker thread: each reads its input, asks the shared tool core
// (core/tools) and words the answer with the agent's own texts. None throws beyond memory exhaustion.
#pragma once

#include "app/agent/ToolCall.h"
#include "core/sys/URLFetcher.h"
#include "core/tools/ToolInput.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrel {

class VaultIndex;

namespace agent {

using Vaults = std::vector<std::shared_ptr<VaultIndex>>;

// search_notes' limits.
inline constexpr std::int64_t kDefaultSearchLimit = 10;
inline constexpr std::int64_t kMaxSearchLimit = 50;
// The most tags get_tags lists.
inline constexpr std::size_t kMaxTagLines = 50;
// User-perceived characters of page content fetch_url hands the model.
inline constexpr std::size_t kMaxPageCharacters = 20'000;

struct SearchRequest {
    std::string query;  // as given, not trimmed
    std::int64_t limit = kDefaultSearchLimit;
};
// The query and limit of a search_notes call, or its argument error.
std::variant<SearchRequest, ToolResult> readSearchInput(const tools::ToolInput& input);
// The search itself: the query vector from the passage when there is one (else from the query), the keyword
// and semantic hits of every vault merged and ranked, and the answer text with one citation per listed note.
ToolResult searchNotes(const SearchRequest& request, const std::optional<std::string>& passage,
                       const Vaults& vaults);
// The expansion's log line: "HyDE: <query, 60 characters> → <passage, 80 characters>".
std::string expansionLogLine(const std::string& query, const std::string& passage);

ToolResult getBacklinks(const tools::ToolInput& input, const Vaults& vaults);
ToolResult getTags(const tools::ToolInput& input, const Vaults& vaults);
ToolResult fetchUrl(const tools::ToolInput& input, const URLFetcher& fetcher, const QStringList& userTexts);
ToolResult createNote(const tools::ToolInput& input, const Vaults& vaults);
ToolResult applyEdit(const tools::ToolInput& input, const Vaults& vaults);
ToolResult deleteNote(const tools::ToolInput& input, const Vaults& vaults);

// The first `count` user-perceived characters of `text`.
std::string leadingCharacters(const std::string& text, std::size_t count);

}  // namespace agent
}  // namespace ombrel
