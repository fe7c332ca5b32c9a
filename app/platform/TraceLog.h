// Lines that trace the editor's work on every keystroke and every view update. They stay out of the diagnostic log,
// where a short session would bury what a user or a maintainer needs to read under thousands of them: they go to
// the "ombrel.trace" logging category, which is off unless turned on (QT_LOGGING_RULES="ombrel.trace=true").
// Main thread only.
#pragma once

#include <QString>

#include <functional>

namespace ombrel::TraceLog {

void line(const QString& text);
// Whether lines go anywhere: callers on hot paths ask before they build a line.
bool isOn();
// Where the lines go instead (tests listen in); none: the logging category again.
void setSink(std::function<void(const QString&)> sink);

}  // namespace ombrel::TraceLog
