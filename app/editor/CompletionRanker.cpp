/*
 * Adapts the shared fuzzy matcher to the completion list: prepare() converts the names once, and
 * rank() matches each query against the result.
 */
#include "app/editor/CompletionRanker.h"

#include "app/platform/CoreConversions.h"
#include "core/match/FuzzyMatch.h"

namespace ombrel {
namespace {

class FuzzyCompletionRanker final : public CompletionRanker {
public:
    void prepare(const std::vector<std::string>& names) override {
        // A fresh key table per collection, so that ids of names long gone do not pile up.
        keys_ = std::make_unique<match::GraphemeKeys>();
        prepared_.clear();
        prepared_.reserve(names.size());
        for (const std::string& name : names) prepared_.emplace_back(name, *keys_);
    }

    std::vector<Ranked> rank(const QString& query, std::size_t limit) const override {
        // Nothing was prepared yet, so there is nothing to rank.
        if (!keys_) return {};
        // The query goes through the same key table as the names, since the matcher compares the
        // two by their keys.
        const match::PreparedQuery prepared(toStdString(query), *keys_);
        std::vector<Ranked> ranked;
        for (match::RankedMatch& found : match::bestMatches(prepared, prepared_, limit)) {
            // prepared_ keeps the order of the names given to prepare(), so the index is valid in
            // the caller's collection too.
            ranked.push_back({found.index, found.match.score, std::move(found.match.ranges)});
        }
        return ranked;
    }

private:
    std::unique_ptr<match::GraphemeKeys> keys_;
    std::vector<match::PreparedName> prepared_;
};

}  // namespace

std::unique_ptr<CompletionRanker> CompletionRanker::makeFuzzy() { return std::make_unique<FuzzyCompletionRanker>(); }

}  // namespace ombrel
