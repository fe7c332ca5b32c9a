// One row of the quick switcher's list: a note found by name, by content or by tag, a recent file, or the row
// that creates a note.
#pragma once

#include "app/platform/FilePath.h"
#include "core/editing/GraphemeRanges.h"

#include <QString>

#include <optional>
#include <vector>

namespace ombrel {

struct QuickSwitcherItem {
    // The note's name without extension; for the create row "Create " and the new note's name.
    QString filename;
    // Vault-relative, "/"-separated; for a recent file its file name with extension; for the create row the name
    // of the note to create.
    QString relativePath;
    // The note; "/" for the create row, which nothing reads.
    FilePath fullURL;
    // The fuzzy score of a name row, 100 for recent and tag rows, 0 for content rows, -1 for the create row.
    qint64 score = 0;
    // Grapheme ranges of `filename` the query matched; name rows only.
    std::vector<editing::GraphemeRange> matchedRanges;
    bool isCreateNew = false;
    // The 1-based line of a content row's first match and that line trimmed of spaces and tabs.
    std::optional<qint64> lineNumber;
    std::optional<QString> contextSnippet;

    friend bool operator==(const QuickSwitcherItem&, const QuickSwitcherItem&) = default;
};

}  // namespace ombrel
