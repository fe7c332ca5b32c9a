// The hybrid ranking shared by ParvaneMCP's search_notes and the app's agent: keyword groups and semantic
// hits of one or more vaults merged per note, each note scored by one fixed formula, best first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/index/KeywordSearchResults.h"
#include "core/index/VaultIndex.h"

namespace ombrel {

class HybridRanking {
  public:
    static constexpr float kSemanticWeight = 0.6f;
    static constexpr float kKeywordWeight = 0.4f;
    static constexpr float kFilenameBonus = 0.15f;
    // Applied when both searches found the note.
    static constexpr float kBothFoundFactor = 1.15f;

    struct Hit {
        std::string vaultPath;  // the vault's root as listed, not standardised
        std::string filePath;   // vault-relative
        std::string filename;   // without extension
        std::string snippet;    // an excerpt line, the file name or a whole chunk text
        std::optional<std::int64_t> lineNumber;
        float bm25Score = 0;      // keyword score in [0, 1]; 0 without keyword evidence
        float semanticScore = 0;  // best chunk score; 0 when not found semantically
        bool matchesFilename = false;
        friend bool operator==(const Hit&, const Hit&) = default;
    };

    struct RankedHit {
        Hit hit;
        float score = 0;
    };

    // The keyword score of each group, in order. bm25 values are divided by the vault's most negative one, so
    // the best content match scores 1 and weaker ones proportionally less. A group found by its file name
    // only scores 0: a question's small words ("do", "is") occur in many names, and such a note must not
    // outrank the notes that answer it. Its file-name bonus still lifts it above notes with no evidence.
    static std::vector<float> keywordScores(const std::vector<SearchFileGroup>& groups);

    // (0.6 s + 0.4 k + bonus) x factor, in float, in that order.
    static float hybridScore(float keyword, float semantic, bool matchesFilename);

    // One vault's keyword groups, in the search's order. A note already merged keeps its snippet and takes
    // the larger keyword score; its file-name flag is or-ed.
    void addKeywordGroups(const std::string& vaultPath, const std::vector<SearchFileGroup>& groups);
    // One vault's semantic hits, best first. A note already merged only takes the larger semantic score.
    void addSemanticHits(const std::string& vaultPath, const std::vector<VaultIndex::SemanticHit>& hits);

    std::size_t size() const { return hits_.size(); }

    // Every merged note with its score, best first; equal scores ordered by vault path + "/" + file path, so
    // the order never depends on how the notes were found.
    std::vector<RankedHit> ranked() const;

  private:
    Hit& entry(const std::string& vaultPath, const std::string& filePath, bool& isNew);

    std::vector<Hit> hits_;
    std::map<std::pair<std::string, std::string>, std::size_t> positions_;
};

}  // namespace ombrel
