// When the wiki-link completion list opens, what it searches for, what it replaces and the name it inserts. The
// list itself is the editor's; these are its rules. Pure functions, safe on any thread; positions count UTF-16
// code units.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/editing/HighlightTypes.h"
#include "core/editing/TextRange.h"

namespace ombrel::editing::CompletionRules {

// After an edit while the list is hidden: the trigger location (the first "[" of "[[") when the edit's
// `replacement` holds a "[", the two units before `caret` are "[[" and the first of them lies in no protected
// range (code, math, front matter). A paste that ends in "[[" opens the list too.
std::optional<int32_t> completionTrigger(std::u16string_view text, int32_t caret, std::u16string_view replacement,
                                         std::span<const ProtectedRange> protectedRanges);

struct CompletionState {
    enum class Action : uint8_t { hide, update };
    Action action = Action::hide;
    TextRange query;  // with `update`: [trigger + 2, caret), possibly empty
    friend bool operator==(const CompletionState&, const CompletionState&) = default;
};

// After an edit while the list is shown: hide when the caret went back before trigger + 2, when the two units
// before it are "]]" or when the query would hold a line feed; otherwise update with the query. A caret or
// trigger outside the text hides it too.
CompletionState completionState(std::u16string_view text, int32_t caret, int32_t trigger);

// What choosing an entry replaces: [trigger, caret), only while the text still holds "[[" at the trigger, the
// caret lies at or after trigger + 2 within the text and no line feed lies between. None otherwise, and the list
// only hides: the trigger does not follow edits made elsewhere (undo, a reload, a proposal), so an unchecked range
// could replace unrelated text.
std::optional<TextRange> completionCommitRange(std::u16string_view text, int32_t trigger, int32_t caret);

// A note the list offers: its name (the file name without extension) and its vault-relative path with extension,
// both UTF-8 as the index stores them.
struct CompletionCandidate {
    std::string filename;
    std::string path;
};

// The name the link gets: the file name when no other candidate has that name; when several do, the path without
// extension when that alone tells it apart, else the full path with extension. Names and paths compare by
// text::caseFoldedKey, so names that differ only in case, or in how their accents are composed, count as one.
std::string completionLinkName(const CompletionCandidate& item, std::span<const CompletionCandidate> candidates);

}  // namespace ombrel::editing::CompletionRules
