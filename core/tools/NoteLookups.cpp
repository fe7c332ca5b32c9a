#include "core/tools/NoteLookups.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/sys/Unicode.h"
#include "core/sys/VaultContainment.h"

namespace ombrel::tools {

std::optional<EmbeddingSupport::Vector> queryVector(std::string_view text) {
    try {
        return EmbeddingSupport::embed(text);
    } catch (...) {
        return std::nullopt;
    }
}

HybridRanking gatherHits(VaultList vaults, std::string_view query,
                         const std::optional<EmbeddingSupport::Vector>& queryVector) {
    return gatherHits(vaults, query, [&queryVector] { return queryVector; });
}

HybridRanking gatherHits(VaultList vaults, std::string_view query,
                         const std::function<std::optional<EmbeddingSupport::Vector>()>& queryVector) {
    HybridRanking ranking;
    for (const VaultIndex* vault : vaults) ranking.addKeywordGroups(vault->rootURL(), vault->groupedSearch(query));
    // Vaults that were never embedded have nothing to compare a vector with: the query is not embedded for them,
    // so the encoder is never loaded for a search that cannot use it.
    const bool anyVectors = std::any_of(vaults.begin(), vaults.end(), [](const VaultIndex* v) { return v->hasVectors(); });
    if (const auto vector = anyVectors ? queryVector() : std::nullopt) {
        for (const VaultIndex* vault : vaults)
            ranking.addSemanticHits(vault->rootURL(), vault->semanticSearch(*vector, kSemanticHitsPerVault));
    }
    return ranking;
}

std::optional<IndexedFile> resolveNoteTarget(const VaultIndex& index, std::string_view notePath) {
    // An absolute path, as the tools show a note when several vaults are open, names the note at its path in the
    // vault, when the vault holds it both as written and as the operating system resolves it.
    std::string relative;
    if (notePath.starts_with('/')) {
        const std::string root[] = {index.rootURL()};
        if (sys::vaultContaining(notePath, root)) {
            relative = index.relativePath(notePath);
            notePath = relative;
        }
    }
    if (auto note = index.fileAtPath(notePath)) return note;
    if (auto note = index.resolveLink(notePath)) return note;
    if (notePath.ends_with(".md")) return index.resolveLink(notePath.substr(0, notePath.size() - 3));
    return std::nullopt;
}

std::vector<TagCount> summedTagCounts(VaultList vaults) {
    std::map<std::string, std::int64_t> counts;
    for (const VaultIndex* vault : vaults) {
        try {
            const auto tags = vault->read([](const VaultStores& s) { return s.tags().allTags(); });
            for (const auto& t : tags) counts[t.tag] += t.count;
        } catch (...) {
            // A vault whose tags cannot be read adds nothing.
        }
    }
    std::vector<TagCount> out;
    out.reserve(counts.size());
    for (auto& [tag, count] : counts) out.push_back({tag, count});
    return out;
}

std::string tagSortKey(const std::string& tag) {
    return sys::isValidUtf8(tag) ? sys::nfc(tag) : tag;
}

}  // namespace ombrel::tools
