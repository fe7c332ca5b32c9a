// The read-only steps the search, backlink and tag tools of both programs share. Each takes the open vaults in
// the caller's order (the caller keeps them alive) and never throws.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/EmbeddingSupport.h"
#include "core/index/HybridRanking.h"
#include "core/index/IndexedFile.h"
#include "core/index/TagStore.h"
#include "core/index/VaultIndex.h"

namespace ombrel::tools {

using VaultList = std::span<const VaultIndex* const>;

// Semantic hits asked of each vault.
inline constexpr std::int64_t kSemanticHitsPerVault = 30;

// The vector a search asks the vaults with: `text`'s embedding, none without a model, for a text empty after
// trimming, or when the model fails (the search then runs on keywords alone).
std::optional<EmbeddingSupport::Vector> queryVector(std::string_view text);

// Every vault's keyword groups for `query`, then, with a query vector, every vault's best semantic chunks,
// merged per note by the hybrid ranking. Each vault is keyed by its root as it was opened. A vault whose search
// fails adds nothing.
HybridRanking gatherHits(VaultList vaults, std::string_view query,
                         const std::optional<EmbeddingSupport::Vector>& queryVector);
// The same with the query vector asked for only once every vault's keyword groups are in, and only when a vault
// holds vectors: in a fresh process the encoder then loads while the keyword search runs, rather than before it,
// and never for vaults that were not embedded.
HybridRanking gatherHits(VaultList vaults, std::string_view query,
                         const std::function<std::optional<EmbeddingSupport::Vector>()>& queryVector);

// The note a tool's note path names in one vault: the note at exactly that vault-relative path, else the note
// the text resolves to as a wiki-link, else, when it ends in ".md" (case-sensitive), the note the text without
// that ending resolves to. An absolute path inside the vault (sys::vaultContaining) is taken as the path below
// its root.
std::optional<IndexedFile> resolveNoteTarget(const VaultIndex& index, std::string_view notePath);

// Every vault's tags with their note counts, equal tag texts added up; a vault whose tags cannot be read adds
// nothing. Ordered by the tag's bytes: each program sorts as its replies need.
std::vector<TagCount> summedTagCounts(VaultList vaults);

// The key that orders tag texts by the code points of their canonical (NFC) forms; a text that is not UTF-8 is
// its own key.
std::string tagSortKey(const std::string& tag);

}  // namespace ombrel::tools
