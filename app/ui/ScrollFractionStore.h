// Where each tab's reading position is kept while it switches between the editor and the preview: a process-wide
// map from a tab's position-sync id to how far down its text is scrolled (0 the top, 1 the bottom). The view
// that is shown writes it as the user scrolls; the view that becomes shown reads it. Values are stored as given,
// without clamping. Main thread only.
#pragma once

#include <QString>

namespace ombrel {

class ScrollFractionStore {
public:
    ScrollFractionStore() = delete;

    // The stored fraction for `id`; 0 when none is stored.
    static double scrollFraction(const QString& id);
    // Replaces any earlier value for `id`.
    static void setScrollFraction(const QString& id, double value);
};

}  // namespace ombrel
