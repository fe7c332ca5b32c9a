/*
 * Maps each note category to its stored text and its display text through one table indexed by the
 * enum's numeric value. Parsing goes the other way, comparing the given text with each category's
 * stored text in turn.
 */
#include "core/index/NoteCategory.h"

namespace ombrel {

namespace {

struct Names {
    std::string_view raw;
    std::string_view display;
};

constexpr std::array<Names, 8> kNames = {{{"idea", "Ideas"},
                                          {"project", "Projects"},
                                          {"journal", "Journal"},
                                          {"research", "Research"},
                                          {"reference", "Reference"},
                                          {"todo", "Tasks"},
                                          {"archive", "Archive"},
                                          {"other", "Other"}}};

}  // namespace

std::string_view rawValue(NoteCategory category) { return kNames[static_cast<std::size_t>(category)].raw; }

std::optional<NoteCategory> noteCategoryFromRawValue(std::string_view raw) {
    for (NoteCategory category : kAllNoteCategories) {
        if (rawValue(category) == raw) return category;
    }
    return std::nullopt;
}

std::string_view displayName(NoteCategory category) { return kNames[static_cast<std::size_t>(category)].display; }

}  // namespace ombrel
