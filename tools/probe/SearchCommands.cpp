// Probe commands for keyword search and the page fetcher.
#include "core/sys/URLFetcher.h"
#include "tools/probe/ProbeCommand.h"
#include "tools/probe/ProbeJson.h"

namespace ombrel {

// The nested file is converted by the IndexedFile overload from ProbeJson.h.
void to_json(nlohmann::json& j, const SearchResult& r) { j = {{"file", r.file}, {"snippet", r.snippet}}; }

void to_json(nlohmann::json& j, const MatchExcerpt& e) {
    j = {{"lineNumber", e.lineNumber}, {"contextLine", e.contextLine}};
}

// The excerpts go through the MatchExcerpt overload above, one object for each excerpt in the
// group.
void to_json(nlohmann::json& j, const SearchFileGroup& g) {
    j = {{"file", g.file},
         {"vaultRootURL", g.vaultRootURL},
         {"matchesFilename", g.matchesFilename},
         {"relevanceRank", g.relevanceRank},
         {"excerpts", g.excerpts}};
}

namespace probe {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

const bool searchCommand = registerCommand({"search", "VAULT QUERY", [](const Args& a, json& out) {
    need(a, 2);
    // The temporary index lives until the end of the full statement, so the results are already
    // converted to JSON when it is destroyed.
    out["results"] = VaultIndex(a[0]).search(a[1]);
}});

const bool groupedCommand = registerCommand({"grouped", "VAULT QUERY", [](const Args& a, json& out) {
    need(a, 2);
    // Same lifetime as in "search": the groups become JSON before the index goes away.
    out["groups"] = VaultIndex(a[0]).groupedSearch(a[1]);
}});

const bool fetchCommand = registerCommand({"fetch", "URL", [](const Args& a, json& out) {
    need(a, 1);
    auto page = URLFetcher().fetch(a[0]);
    // Replaces the whole result, so the page's fields stand at the top level instead of under a
    // key. No vault is involved.
    out = {{"title", page.title}, {"content", page.content}, {"sourceURL", page.sourceURL}};
}});

}  // namespace
}  // namespace probe
}  // namespace ombrel
