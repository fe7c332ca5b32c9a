// The texts a Linux user reads: the app is "Ombrel" wherever it names itself ("ParvaneMCP" stays the helper's name),
// and no text shows the key glyphs of another desktop (⌘ ⌥ ⇧ ⌃ ⌫ ↩ ↵) where a key is named in words. Every string
// literal of the app's and ParvaneMCP's sources and of the core's shared services (the exported diagnostic log) is
// read; window names, stored keys and the data folder's path are not shown and keep their names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Literal {
    std::string text;
    std::string where;
};

// The string literals of one source file, outside comments and include lines. Raw strings are read to their end.
std::vector<Literal> literalsOf(const fs::path& file) {
    std::ifstream in(file);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Literal> found;
    int line = 1;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
        } else if (source.compare(i, 2, "//") == 0) {
            while (i < source.size() && source[i] != '\n') ++i;
            --i;
        } else if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            for (std::size_t j = i; j < std::min(end, source.size()); ++j) line += source[j] == '\n';
            i = end == std::string::npos ? source.size() : end + 1;
        } else if (c == '#' && source.compare(i, 8, "#include") == 0) {
            while (i < source.size() && source[i] != '\n') ++i;
            --i;
        } else if (c == '\'') {
            // A character literal, such as '"'.
            i += source[i + 1] == '\\' ? 3 : 2;
        } else if (c == 'R' && i + 1 < source.size() && source[i + 1] == '"') {
            const std::size_t open = source.find('(', i);
            const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = source.find(close, open);
            found.push_back({source.substr(open + 1, end - open - 1), file.string() + ":" + std::to_string(line)});
            for (std::size_t j = i; j < end; ++j) line += source[j] == '\n';
            i = end + close.size() - 1;
        } else if (c == '"') {
            std::string text;
            std::size_t j = i + 1;
            for (; j < source.size() && source[j] != '"'; ++j) {
                if (source[j] == '\\') text += source[j++];
                text += source[j];
            }
            found.push_back({text, file.string() + ":" + std::to_string(line)});
            i = j;
        }
    }
    return found;
}

// Names that hold "Parvane" and are never shown: window identifiers and the outline's stored expansion key.
const std::set<std::string> kHiddenNames = {"ParvaneMainWindow", "ParvaneLauncherWindow", "ParvaneSidebarOutline"};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Where a literal names the product "Parvane" in a way a user could read.
bool namesParvane(const std::string& text) {
    for (std::size_t at = text.find("Parvane"); at != std::string::npos; at = text.find("Parvane", at + 1)) {
        std::size_t begin = at, end = at;
        while (begin > 0 && isLetter(text[begin - 1])) --begin;
        while (end < text.size() && isLetter(text[end])) ++end;
        const std::string word = text.substr(begin, end - begin);
        if (word == "ParvaneMCP" || kHiddenNames.count(word)) continue;
        // The data folder keeps its name: a path component.
        if (word == "Parvane" && begin > 0 && text[begin - 1] == '/' && (end == text.size() || text[end] == '/')) continue;
        return true;
    }
    return false;
}

bool showsKeyGlyph(const std::string& text) {
    for (const char* glyph : {"\u2318", "\u2325", "\u21E7", "\u2303", "\u232B", "\u21A9", "\u21B5"}) {
        if (text.find(glyph) != std::string::npos) return true;
    }
    return false;
}

std::vector<Literal> sourceLiterals() {
    std::vector<Literal> all;
    for (const char* folder : {"app", "core/sys", "mcp-helper"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(OMBREL_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
            for (Literal& literal : literalsOf(entry.path())) all.push_back(std::move(literal));
        }
    }
    return all;
}

TEST(UserTexts, TheRulesTellShownNamesFromHiddenOnes) {
    for (const char* shown : {"Quit Parvane", "Parvane-Diagnostic-Log.txt", "open Parvane and accept", "Parvane:",
                              "Parvane Diagnostic Log", "ParvaneEditor"}) {
        EXPECT_TRUE(namesParvane(shown)) << shown;
    }
    for (const char* hidden : {"Quit Ombrel", "ParvaneMCP", "/home/u/.local/share/Parvane/ParvaneMCP", "/Parvane",
                               "ParvaneMainWindow", "NSOutlineView Items ParvaneSidebarOutline"}) {
        EXPECT_FALSE(namesParvane(hidden)) << hidden;
    }
    EXPECT_TRUE(showsKeyGlyph("Reject (Ctrl+\u232B)"));
    EXPECT_TRUE(showsKeyGlyph("Press \u2318E"));
    EXPECT_FALSE(showsKeyGlyph("Accept (Ctrl+Return) \u2192"));
    // The reader finds literals after comments and character literals, and none inside them.
    const fs::path sample = fs::temp_directory_path() / "user-texts-sample.cpp";
    std::ofstream(sample) << "#include \"Parvane.h\"\n// \"Quit Parvane\"\nchar q = '\"'; auto a = \"one\";\n"
                             "/* \"two\" */ auto b = QStringLiteral(\"th\\\"ree\"); auto c = R\"x(four)x\";\n";
    std::vector<std::string> texts;
    for (const Literal& literal : literalsOf(sample)) texts.push_back(literal.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "th\\\"ree", "four"}));
    fs::remove(sample);
}

// Return is "Ctrl+Return" everywhere, as Qt itself names Ctrl with the Return key: the app's texts and the docs
// never call the same chord "Ctrl+Enter" as well.
TEST(UserTexts, OneKeyHasOneNameInTheTextsAndTheDocs) {
    for (const Literal& literal : sourceLiterals()) {
        EXPECT_EQ(literal.text.find("Ctrl+Enter"), std::string::npos)
            << literal.where << ": \"" << literal.text << "\"";
    }
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(OMBREL_SOURCE_DIR) / "docs")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("Ctrl+Enter"), std::string::npos) << entry.path();
    }
}

TEST(UserTexts, NoTextNamesParvaneOutsideParvaneMCPNorShowsAnotherDesktopsKeyGlyphs) {
    const std::vector<Literal> literals = sourceLiterals();
    EXPECT_GT(literals.size(), 1000u);
    for (const Literal& literal : literals) {
        EXPECT_FALSE(namesParvane(literal.text)) << literal.where << ": \"" << literal.text << "\"";
        EXPECT_FALSE(showsKeyGlyph(literal.text)) << literal.where << ": \"" << literal.text << "\"";
    }
}

}  // namespace
