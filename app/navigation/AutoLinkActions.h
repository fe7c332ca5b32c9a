// The Auto-Link window's actions bound to the workspace: a row's "Link" rewrites its note through the
// workspace, a click on its text opens the note, and "Link All" links note by note, each note read and
// written once, its links made off the main thread. A note is written there through the workspace's note
// writer, and a tab that holds it unchanged takes the new text; a note open in a tab with unsaved edits is
// written through its tab on the main thread (the edits kept and saved with the links), never while a
// question is open, and made again when it was typed into meanwhile; a note outside the open locations is
// never written.
#pragma once

#include "app/navigation/AutoLinkView.h"

namespace ombrel {

class WorkspaceManager;

// `workspace` outlives the actions and the work they start.
AutoLinkView::Actions autoLinkActions(WorkspaceManager& workspace);

}  // namespace ombrel
