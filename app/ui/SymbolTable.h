// The app's symbols: every symbol name the app draws ("doc.text", "folder", "magnifyingglass", "sparkles", ...)
// mapped to a glyph of the bootstrap-icons font, in one table for the whole app. An icon is drawn from the font at
// whatever size and in whatever colour it is asked for. A name the table does not know, or a font that could not be
// loaded, draws the fallback glyph (a question mark in a square) and writes one line to the diagnostic log per name,
// so an icon is never empty. Main thread only, apart from the background load of the font.
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <span>

class QPainter;

namespace ombrel {

class SymbolTable {
public:
    SymbolTable() = delete;

    struct Entry {
        const char* name;       // the symbol name the app uses
        const char* glyphName;  // the glyph's name in the font's own list
        char16_t codepoint;     // where the font keeps the glyph
    };

    static constexpr const char* kFallbackName = "questionmark.square.dashed";

    // Sorted by name.
    static std::span<const Entry> entries();
    // None for a name the table does not hold.
    static const Entry* find(const QString& name);

    // The symbol at any size. Drawn in `color`; without one, in the application palette's text colour at the time
    // it is drawn (its disabled text colour for a disabled icon), so it follows a change of appearance.
    static QIcon icon(const QString& name, const QColor& color = QColor());
    // Draws the symbol centred in `box`, as high as the box, in the painter's pen colour.
    static void paint(QPainter& painter, const QRectF& box, const QString& name);

    // Starts loading the font on a thread of its own, so that a window being built meanwhile does not wait for it
    // at its first paint. Call it once, early; without it the font loads when the first symbol is drawn.
    static void loadFontInBackground();
    // Waits for a load started by loadFontInBackground. Call it before the application object goes: the load
    // uses the application's font database.
    static void finishBackgroundLoad();
    // The family the font was loaded as; empty when it could not be loaded. Waits for a load in the background.
    static QString fontFamily();
    // Where the font is looked for, in order: beside the program (an installation), then where the build put it.
    static QStringList fontCandidates();
};

}  // namespace ombrel
