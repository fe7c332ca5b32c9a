/*
 * Works out when a typed "[[" opens link completion, what the list then searches for, and which
 * range and name a choice produces. The offset from completionTrigger is passed back by the caller
 * to completionState after edits and to completionCommitRange on a choice. Nothing is kept between
 * calls, so the offsets are checked against the current text each time.
 */
#include "core/editing/CompletionRules.h"

#include <algorithm>

#include "core/editing/PathNames.h"
#include "core/sys/Text.h"

namespace ombrel::editing::CompletionRules {

namespace {

// The sign test comes first, so the cast never sees a negative offset, and the size test keeps
// substr from throwing on a start past the end.
bool holdsAt(std::u16string_view text, int32_t at, std::u16string_view what) {
    return at >= 0 && static_cast<std::size_t>(at) + what.size() <= text.size() &&
           text.substr(static_cast<std::size_t>(at), what.size()) == what;
}

}  // namespace

std::optional<int32_t> completionTrigger(std::u16string_view text, int32_t caret, std::u16string_view replacement,
                                         std::span<const ProtectedRange> protectedRanges) {
    if (replacement.find(u'[') == std::u16string_view::npos) return std::nullopt;
    if (caret < 2 || caret > textLength(text) || !holdsAt(text, caret - 2, u"[[")) return std::nullopt;
    int32_t trigger = caret - 2;
    bool inBlock = std::any_of(protectedRanges.begin(), protectedRanges.end(),
                               [trigger](const ProtectedRange& r) { return r.contains(trigger); });
    return inBlock ? std::nullopt : std::optional<int32_t>(trigger);
}

CompletionState completionState(std::u16string_view text, int32_t caret, int32_t trigger) {
    const int32_t len = textLength(text);
    const CompletionState hide{};
    if (trigger < 0 || caret > len || caret < trigger + 2) return hide;
    if (caret >= 2 && holdsAt(text, caret - 2, u"]]")) return hide;
    // For "see [[ab" with trigger 4 and caret 8 this is {6, 2}, the "ab"; with the caret at 6 it
    // is empty and still an update.
    TextRange query{trigger + 2, caret - (trigger + 2)};
    if (slice(text, query).find(u'\n') != std::u16string_view::npos) return hide;
    return {CompletionState::Action::update, query};
}

std::optional<TextRange> completionCommitRange(std::u16string_view text, int32_t trigger, int32_t caret) {
    if (caret > textLength(text) || caret < trigger + 2 || !holdsAt(text, trigger, u"[[")) return std::nullopt;
    TextRange range{trigger, caret - trigger};
    if (slice(text, range).find(u'\n') != std::u16string_view::npos) return std::nullopt;
    return range;
}

std::string completionLinkName(const CompletionCandidate& item, std::span<const CompletionCandidate> candidates) {
    const std::string nameKey = text::caseFoldedKey(item.filename);
    auto sameName = std::count_if(candidates.begin(), candidates.end(), [&](const CompletionCandidate& c) {
        return text::caseFoldedKey(c.filename) == nameKey;
    });
    // The count includes the item itself when it is among the candidates, so 1 still means a
    // unique name.
    if (sameName <= 1) return item.filename;
    const std::string_view stem = withoutPathExtension(std::string_view(item.path));
    const std::string stemKey = text::caseFoldedKey(stem);
    auto samePath = std::count_if(candidates.begin(), candidates.end(), [&](const CompletionCandidate& c) {
        return text::caseFoldedKey(withoutPathExtension(std::string_view(c.path))) == stemKey;
    });
    // With "a/Note.md" and "b/Note.md" the first gives "a/Note"; "a/Note.md" beside "a/Note.txt"
    // shares that stem, so the whole path is needed.
    return samePath < 2 ? std::string(stem) : item.path;
}

}  // namespace ombrel::editing::CompletionRules
