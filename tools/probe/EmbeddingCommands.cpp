// Probe commands of the embedding pass and semantic search.
#include <cstdlib>

#include "core/index/VaultIndex.h"
#include "core/sys/DiagnosticLog.h"
#include "tools/probe/ProbeCommand.h"

namespace ombrel::probe {

namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

const bool embedCommand = registerCommand({"embed", "VAULT", [](const Args& a, json& out) {
    if (a.empty()) throw UsageError("missing arguments");
    VaultIndex index(a[0]);
    // The result is the value embedMissing returns; nothing is listed per note.
    out["embedded"] = index.embedMissing();
    // Log entries still queued by the pass must reach the file before the command returns, because
    // the process exits soon afterwards.
    DiagnosticLog::waitForPendingWrites();
}});

const bool semanticCommand = registerCommand({"semantic", "VAULT QUERY [LIMIT]", [](const Args& a, json& out) {
    if (a.size() < 2) throw UsageError("missing arguments");
    long long limit = 30;
    if (a.size() > 2) {
        char* end = nullptr;
        limit = std::strtoll(a[2].c_str(), &end, 10);
        // strtoll stops at the first character it can't use, so "12x" leaves end on the x and is
        // refused. An empty string leaves end on the terminator, which looks like success, hence
        // the separate test.
        if (a[2].empty() || *end) throw UsageError("not an integer: " + a[2]);
    }
    VaultIndex index(a[0]);
    auto query = EmbeddingSupport::embed(a[1]);
    // Separates a query that got no embedding (model false, hits empty) from a search that ran and
    // matched nothing (model true, hits empty).
    out["model"] = query.has_value();
    out["hits"] = json::array();
    if (!query) return;
    for (const auto& h : index.semanticSearch(*query, limit))
        out["hits"].push_back({{"fileId", h.fileId},
                               {"filePath", h.filePath},
                               {"filename", h.filename},
                               {"chunkIndex", h.chunkIndex},
                               {"chunkText", h.chunkText},
                               {"score", h.score}});
}});

}  // namespace
}  // namespace ombrel::probe
