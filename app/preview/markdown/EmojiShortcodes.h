// The emoji shortcodes: a name written between two colons, such as :smile:, and the emoji it stands for.
#pragma once

#include <string>
#include <unordered_map>

namespace ombrel::markdown {

// Name (without the colons) to emoji, UTF-8; 266 names. Built on first use, then read-only, from any thread.
const std::unordered_map<std::string, std::string>& emojiShortcodes();

}  // namespace ombrel::markdown
