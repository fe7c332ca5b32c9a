#pragma once

#include <string_view>

namespace ombrel::sys {

// One informational entry in the system log (syslog ident "com.holtrig.parvane", "[lifecycle]" in the text).
// Never writes to stdout, which is ParvaneMCP's protocol channel.
void systemLogInfo(std::string_view message);

}  // namespace ombrel::sys
