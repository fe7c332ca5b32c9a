/*
 * Derives a scratchpad's title by handing its text to the core's scratchpadTitle.
 */
#include "app/settings/Scratchpad.h"

#include "app/platform/CoreConversions.h"

#include "core/sys/Text.h"

namespace ombrel {

QString Scratchpad::title() const {
    return toQString(ombrel::text::scratchpadTitle(toStdString(this->text)));
}

}  // namespace ombrel
