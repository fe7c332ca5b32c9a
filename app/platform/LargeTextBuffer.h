// Buffers for long texts about to be written whole (a note decoded from its file, the editor's copy of a long
// text): of the size asked, contents unset, and asked of the system in large pages where it lends them on request.
// The first write to each small page of fresh memory is a page fault; for a note of megabytes these faults were
// most of the time its decoding and copying took on the main thread.
#pragma once

#include <QString>

namespace ombrel {

// A string of `size` units whose contents are unset: every unit must be written (or the string truncated) before
// it is read.
QString largeTextBuffer(qsizetype size);

}  // namespace ombrel
