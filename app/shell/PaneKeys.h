// F6 and Shift+F6: the keyboard goes to the next or the previous pane of the main window that is shown, as in the
// desktop's other apps: the sidebar, the note, the backlinks under it, the outline beside it and the agent panel,
// round again after the last. A pane whose widgets take no keys (the backlinks' rows answer the pointer alone) is
// passed over.
#pragma once

namespace ombrel {

class AppBus;
class ParvaneSplitViewController;

class PaneKeys {
public:
    PaneKeys() = delete;

    // From the pane that holds the keyboard (the first shown, or the last going back, when none does). The note
    // takes it as from the sidebar's Tab, through `bus`; the sidebar gives it to its rows, on the keyboard's row.
    static void moveKeyboard(ParvaneSplitViewController& split, AppBus& bus, bool forward);
};

}  // namespace ombrel
