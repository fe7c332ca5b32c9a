// The product's addresses and maker line, in one place so they can change together.
#pragma once

namespace ombrel {

struct ProductLinks {
    static constexpr const char* kWebsiteURL = "https://ombrel.app";
    static constexpr const char* kSupportMailURL = "mailto:support@ombrel.app";
    // The Help menu's "Ombrel Help".
    static constexpr const char* kSupportPageURL = "https://ombrel.app/support";
    static constexpr const char* kClaudeDesktopDownloadURL = "https://claude.ai/download";
    static constexpr const char* kCursorDownloadURL = "https://cursor.com/downloads";
    static constexpr const char* kWindsurfDownloadURL = "https://windsurf.com/download";
    static constexpr const char* kMakerLine = "Made by Holtrig";
};

}  // namespace ombrel
