// The eight note categories, stored in `file_categories.category` as their raw values. A stored text that is
// none of them (written by an older or newer classifier) is no category: callers skip it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ombrel {

enum class NoteCategory { idea, project, journal, research, reference, todo, archive, other };

inline constexpr std::array<NoteCategory, 8> kAllNoteCategories = {
    NoteCategory::idea,     NoteCategory::project,   NoteCategory::journal, NoteCategory::research,
    NoteCategory::reference, NoteCategory::todo,     NoteCategory::archive, NoteCategory::other};

// The stored text: the case's own name ("idea", "todo", ...).
std::string_view rawValue(NoteCategory category);
// Exact and case-sensitive: "Idea" and " idea" are no category.
std::optional<NoteCategory> noteCategoryFromRawValue(std::string_view raw);
// What the user reads: "Ideas", "Projects", "Journal", "Research", "Reference", "Tasks", "Archive", "Other".
std::string_view displayName(NoteCategory category);

}  // namespace ombrel
