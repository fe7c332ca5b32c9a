// The symbol table against the font the build fetched: every name draws a glyph of its own, an unknown name the
// fallback with one log line, and the font is the pinned one.
#include "app/ui/SymbolTable.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/Sha256.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FetchedPackages.h"

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ombrel {
namespace {

// Goes through the icon's pixmap and converts to ARGB32, so two results compare pixel by pixel in
// one format.
QImage draw(const QString& name, int size, const QColor& color = Qt::black) {
    return SymbolTable::icon(name, color).pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts pixels with an alpha above 64 of 255, whatever their colour, so the faintest antialiased
// edges are left out.
int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 64;
    }
    return count;
}

// Binary mode keeps the bytes as they are, which the font's hash depends on. A file that cannot be
// opened gives an empty string.
std::string readFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// An empty family name is taken to mean that the font is not there. As a macro it expands in the
// test body itself, where a skip can end the test.
#define REQUIRE_FONT() OMBREL_SKIP_UNLESS_FETCHED(!SymbolTable::fontFamily().isEmpty(), "the symbol font")

TEST(SymbolTableTest, EveryNameDrawsItsOwnGlyphFromTheFont) {
    REQUIRE_FONT();
    const QImage fallback = draw(SymbolTable::kFallbackName, 32);
    QFont font(SymbolTable::fontFamily());
    font.setPixelSize(32);
    const QFontMetrics metrics(font);
    for (const SymbolTable::Entry& entry : SymbolTable::entries()) {
        const QString name = QString::fromLatin1(entry.name);
        EXPECT_TRUE(metrics.inFontUcs4(entry.codepoint)) << entry.name;
        const QImage image = draw(name, 32);
        // A font can have a code point and still draw it blank, so more than 12 of the 1024 pixels
        // must be inked.
        EXPECT_GT(inkedPixels(image), 12) << entry.name;
        // The fallback's own entry is left out, as it is bound to equal the fallback image.
        if (name != QLatin1String(SymbolTable::kFallbackName)) EXPECT_NE(image, fallback) << entry.name;
    }

    // The whole table on one sheet, to look at.
    const auto entries = SymbolTable::entries();
    constexpr int kColumns = 4, kCellWidth = 260, kCellHeight = 36;
    // The row count is rounded up, so a last row that is not full still gets its space: 9 entries
    // in 4 columns give (9 + 3) / 4 = 3 rows.
    QImage sheet(kColumns * kCellWidth, int((entries.size() + kColumns - 1) / kColumns) * kCellHeight,
                 QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries fill the sheet row by row: entry 6 lands in column 2 of row 1, at (520, 36).
        const QPoint cell(int(i % kColumns) * kCellWidth, int(i / kColumns) * kCellHeight);
        painter.setPen(Qt::black);
        SymbolTable::paint(painter, QRectF(cell + QPoint(8, 8), QSize(20, 20)), entries[i].name);
        painter.drawText(QRect(cell + QPoint(36, 0), QSize(kCellWidth - 40, kCellHeight)), Qt::AlignVCenter,
                         QString::fromLatin1(entries[i].name));
    }
    painter.end();
    EXPECT_TRUE(sheet.save(QStringLiteral(OMBREL_UI_ARTIFACT_DIR "/symbols.png")));
}

TEST(SymbolTableTest, TheTableIsSortedAndMatchesTheFontsOwnGlyphNames) {
    const auto entries = SymbolTable::entries();
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // QByteArray compares the names' bytes, where bare char pointers would compare addresses.
        // Strictly less also rules out duplicates.
        EXPECT_LT(QByteArray(entries[i - 1].name), QByteArray(entries[i].name)) << entries[i].name;
    }
    // Compares addresses: a lookup has to return the table's own entry, not a copy or another
    // entry like it.
    for (const SymbolTable::Entry& entry : entries) EXPECT_EQ(SymbolTable::find(entry.name), &entry) << entry.name;
    EXPECT_FALSE(SymbolTable::find("folder.fill.nothing"));
    EXPECT_FALSE(SymbolTable::find(""));
#ifdef OMBREL_SYMBOL_FONT_GLYPH_NAMES
    QFile names(QStringLiteral(OMBREL_SYMBOL_FONT_GLYPH_NAMES));
    ASSERT_TRUE(names.open(QIODevice::ReadOnly));
    const QJsonObject codepoints = QJsonDocument::fromJson(names.readAll()).object();
    for (const SymbolTable::Entry& entry : entries) {
        // A glyph name absent from the list reads as -1, which no code point equals, so it fails
        // here.
        EXPECT_EQ(codepoints.value(QLatin1String(entry.glyphName)).toInt(-1), int(entry.codepoint)) << entry.name;
    }
#else
    OMBREL_SKIP_UNLESS_FETCHED(false, "the symbol font's glyph list");
#endif
}

TEST(SymbolTableTest, IconsDrawAtAnySizeInTheirColour) {
    REQUIRE_FONT();
    for (int size : {12, 16, 28, 64}) {
        const QImage image = draw("doc.text", size, Qt::red);
        ASSERT_EQ(image.size(), QSize(size, size));
        // The least ink grows with the size, from 6 pixels at 12 to 32 at 64.
        EXPECT_GT(inkedPixels(image), size / 2) << size;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Pixels that are partly transparent are passed over, since premultiplied alpha
                // can round their colour away from pure red.
                if (qAlpha(pixel) == 255) ASSERT_TRUE(qRed(pixel) == 255 && qGreen(pixel) == 0) << size;
            }
        }
    }
    // Without a colour of its own, an icon takes the palette's: a disabled one is drawn, only fainter.
    const QIcon icon = SymbolTable::icon("folder");
    EXPECT_FALSE(icon.isNull());
    EXPECT_GT(inkedPixels(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage()), 0);
}

TEST(SymbolTableTest, AnUnknownNameDrawsTheFallbackAndIsLoggedOnce) {
    test::ScopedAppHome home;
    const QString unknown = QStringLiteral("rectangle.and.pencil.and.ellipsis.unknown");
    const QImage drawn = draw(unknown, 32);
    EXPECT_EQ(drawn, draw(SymbolTable::kFallbackName, 32));
    EXPECT_GT(inkedPixels(drawn), 12) << "never an empty icon";
    // A second size needs a pixmap of its own, so the single log line cannot come merely from
    // reusing the first one.
    draw(unknown, 48);
    // Log lines may still be waiting to be written, so the file is read after this.
    DiagnosticLog::waitForPendingWrites();
    ASSERT_TRUE(DiagnosticLog::logFilePath());
    const std::string log = readFile(QString::fromStdString(*DiagnosticLog::logFilePath()));
    EXPECT_EQ(occurrences(log, "\"" + unknown.toStdString() + "\""), 1) << log;
}

TEST(SymbolTableTest, TheFontIsThePinnedOne) {
    REQUIRE_FONT();
    QString loaded;
    // The first candidate that exists is taken for the loaded font, which holds as long as the
    // table tries them in the same order.
    for (const QString& candidate : SymbolTable::fontCandidates()) {
        if (QFile::exists(candidate)) {
            loaded = candidate;
            break;
        }
    }
    ASSERT_FALSE(loaded.isEmpty());
    EXPECT_EQ(sys::sha256Hex(readFile(loaded)), OMBREL_SYMBOL_FONT_SHA256) << loaded.toStdString();
}

}  // namespace
}  // namespace ombrel
