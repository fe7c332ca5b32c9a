/*
 * Turns symbol names into drawn glyphs. An icon holds a small engine with just a name and a
 * colour, and each painting goes back through SymbolTable::paint, which resolves the name in the
 * sorted table and asks fontFamily() for the font. The family is settled once per process, by
 * loadFont() run either on a background thread or inside the first fontFamily() call, so a
 * background load helps only when it is started before that call. With no family, a shape made of
 * plain painter calls takes the glyph's place.
 */
#include "app/ui/SymbolTable.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/DiagnosticLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>

namespace ombrel {
namespace {

// The glyphs of bootstrap-icons 1.13.1 (the version the build pins). Several names may share a glyph.
constexpr std::array kEntries = std::to_array<SymbolTable::Entry>({
    {"airplane", "airplane", 0xf7cd},
    {"archivebox", "archive", 0xf10d},
    {"arrow.counterclockwise", "arrow-counterclockwise", 0xf117},
    {"arrow.triangle.2.circlepath", "arrow-repeat", 0xf130},
    {"arrow.up.circle.fill", "arrow-up-circle-fill", 0xf139},
    {"book", "book", 0xf194},
    {"book.closed", "book", 0xf194},
    {"bookmark", "bookmark", 0xf1a2},
    {"briefcase", "briefcase", 0xf1cc},
    {"bubble.left", "chat-left", 0xf253},
    {"calendar", "calendar", 0xf1f6},
    {"character.book.closed", "journal-text", 0xf444},
    {"checklist", "list-check", 0xf473},
    {"checkmark", "check-lg", 0xf633},
    {"checkmark.circle", "check-circle", 0xf26b},
    {"checkmark.circle.fill", "check-circle-fill", 0xf26a},
    {"checkmark.seal.fill", "patch-check-fill", 0xf4b5},
    {"chevron.down", "chevron-down", 0xf282},
    {"chevron.left", "chevron-left", 0xf284},
    {"chevron.left.forwardslash.chevron.right", "code-slash", 0xf2c6},
    {"chevron.right", "chevron-right", 0xf285},
    {"circle", "circle", 0xf28a},
    {"circle.dashed", "dash-circle-dotted", 0xf2e4},
    {"clock", "clock", 0xf293},
    {"command", "command", 0xf2cf},
    {"delete.left", "backspace", 0xf159},
    {"doc.badge.plus", "file-earmark-plus", 0xf37d},
    {"doc.on.doc", "files", 0xf3c2},
    {"doc.text", "file-earmark-text", 0xf38b},
    {"doc.text.fill", "file-earmark-text-fill", 0xf38a},
    {"dollarsign.circle", "currency-dollar", 0xf636},
    {"ellipsis", "three-dots", 0xf5d4},
    {"exclamationmark.triangle", "exclamation-triangle", 0xf33b},
    {"exclamationmark.triangle.fill", "exclamation-triangle-fill", 0xf33a},
    {"eye", "eye", 0xf341},
    {"folder", "folder", 0xf3d7},
    {"folder.badge.plus", "folder-plus", 0xf3d3},
    {"folder.badge.questionmark", "folder-x", 0xf3d6},
    {"forward.end.alt", "skip-end", 0xf558},
    {"gear", "gear", 0xf3e5},
    {"gearshape", "gear-wide", 0xf3e4},
    {"globe", "globe", 0xf3ee},
    {"graduationcap", "mortarboard", 0xf6fe},
    {"hammer", "hammer", 0xf3ff},
    {"heart", "heart", 0xf417},
    {"info.circle", "info-circle", 0xf431},
    {"keyboard", "keyboard", 0xf451},
    {"lightbulb", "lightbulb", 0xf46b},
    {"link", "link-45deg", 0xf470},
    {"list.bullet.indent", "list-nested", 0xf474},
    {"lock", "lock", 0xf47b},
    {"magnifyingglass", "search", 0xf52a},
    {"magnifyingglass.circle.fill", "search", 0xf52a},
    {"music.note", "music-note", 0xf4a0},
    {"network", "diagram-3", 0xf2ee},
    {"number", "hash", 0xf40a},
    {"paintbrush", "brush", 0xf1d8},
    {"pencil", "pencil", 0xf4cb},
    {"pencil.line", "pencil-square", 0xf4ca},
    {"person", "person", 0xf4e1},
    {"photo", "image", 0xf42a},
    {"questionmark.folder", "folder-x", 0xf3d6},
    {"questionmark.square.dashed", "question-square", 0xf50b},
    {"rectangle.righthalf.inset.filled", "layout-sidebar-inset-reverse", 0xf45c},
    {"return", "arrow-return-left", 0xf131},
    {"sparkle", "star-fill", 0xf586},
    {"sparkles", "stars", 0xf589},
    {"star", "star", 0xf588},
    {"stop.circle.fill", "stop-circle-fill", 0xf590},
    {"tag", "tag", 0xf5b0},
    {"text.alignleft", "text-left", 0xf5c7},
    {"text.magnifyingglass", "file-earmark-text", 0xf38b},
    {"thumbsdown", "hand-thumbs-down", 0xf405},
    {"thumbsup", "hand-thumbs-up", 0xf407},
    {"trash", "trash", 0xf5de},
    {"tray", "inbox", 0xf42d},
    {"xmark", "x-lg", 0xf659},
    {"xmark.circle", "x-circle", 0xf623},
    {"xmark.circle.fill", "x-circle-fill", 0xf622},
});

constexpr const char* kFontFileName = "bootstrap-icons.woff";

void log(const QString& message) { DiagnosticLog::log(toStdString(message)); }

// The font database is safe to use from any thread.
QString loadFont() {
    // Fonts can be registered only with a GUI application in place. Without one the result is an
    // empty family and no log line, and fontFamily() would keep that answer for the rest of the
    // process.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QString();
    for (const QString& path : SymbolTable::fontCandidates()) {
        if (!QFile::exists(path)) continue;
        // A font that fails to load gets the id -1, which has no families, so the one emptiness
        // check below covers both steps and the loop goes on to the next candidate.
        const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path));
        if (!families.isEmpty()) return families.first();
        log(QStringLiteral("Symbol font could not be loaded: ") + path);
    }
    log(QStringLiteral("Symbol font not found: symbols are drawn as their fallback glyph"));
    return QString();
}

// The entry of a name, or the fallback's after one log line per unknown name.
const SymbolTable::Entry& resolve(const QString& name) {
    if (const SymbolTable::Entry* entry = SymbolTable::find(name)) return *entry;
    // Plain static data without a lock: resolve() must stay on the main thread. loadFont() never
    // calls it, so the background load does not touch this set.
    static QSet<QString> reported;
    if (!reported.contains(name)) {
        reported.insert(name);
        log(QStringLiteral("Symbol not in the symbol table, drawn as the fallback glyph: \"%1\"").arg(name));
    }
    // Dereferenced unchecked, so the table must keep an entry named kFallbackName, in its sorted
    // place.
    return *SymbolTable::find(QString::fromLatin1(SymbolTable::kFallbackName));
}

// Without the font: a question mark in a dashed square, drawn with the painter's pen.
void paintBuiltInFallback(QPainter& painter, const QRectF& box) {
    // All measures scale with the shorter side. In a 28 x 28 box the square is 22.4 wide and
    // starts 2.8 from the edges, the pen is 2 wide and the question mark is 17 pixels high (16.8
    // rounded).
    const qreal side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side * 0.4, box.center().y() - side * 0.4, side * 0.8, side * 0.8);
    // Starting from a copy of the caller's pen keeps its colour, which is how the symbol's colour
    // reaches this shape as well.
    QPen pen = painter.pen();
    pen.setWidthF(std::max<qreal>(1, side / 14));
    pen.setStyle(Qt::DashLine);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(square, side * 0.12, side * 0.12);
    QFont font = painter.font();
    font.setPixelSize(std::max(1, qRound(side * 0.6)));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(square, Qt::AlignCenter, QStringLiteral("?"));
    painter.restore();
}

// Stores no pixels, so every size, mode and palette is drawn afresh from the name. It changes the
// pen only between save and restore, leaving the caller's painter as it was.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color) : name_(std::move(name)), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_;
        if (!color.isValid()) {
            const QPalette palette = QGuiApplication::palette();
            color = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Normal, QPalette::WindowText);
        } else if (mode == QIcon::Disabled) {
            // Scales the opacity already there instead of replacing it: a colour at 0.5 is drawn
            // at 0.2 when disabled.
            color.setAlphaF(color.alphaF() * 0.4f);
        }
        painter->save();
        painter->setPen(color);
        SymbolTable::paint(*painter, rect, name_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        // A new pixmap starts with undefined contents, so it has to be cleared before a glyph is
        // drawn over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_, color_); }
    QString key() const override { return QStringLiteral("ombrel-symbol"); }
    QString iconName() override { return name_; }
    // Even an unknown name draws the fallback, so there is something to show in each case.
    bool isNull() override { return false; }

private:
    QString name_;
    QColor color_;
};

}  // namespace

std::span<const SymbolTable::Entry> SymbolTable::entries() { return kEntries; }

// Binary search in the byte order of strcmp, which kEntries must follow: a misplaced row can make
// itself or its neighbours unfindable. Looking for "folder.x" stops at "forward.end.alt", the
// first name not below it, and the equality test then rejects that row. The pointer returned
// refers to the constant table, so it stays valid and is not the caller's to free.
const SymbolTable::Entry* SymbolTable::find(const QString& name) {
    const QByteArray key = name.toLatin1();
    const auto found = std::lower_bound(kEntries.begin(), kEntries.end(), key, [](const Entry& entry, const QByteArray& k) {
        return std::strcmp(entry.name, k.constData()) < 0;
    });
    // The end test comes first, since a name sorting after the last row has no entry to read. The
    // comparison with the original string is needed because toLatin1() replaces characters outside
    // Latin-1, so that a different name could otherwise pass as a match.
    if (found == kEntries.end() || key != found->name || name != QLatin1String(found->name)) return nullptr;
    return &*found;
}

QStringList SymbolTable::fontCandidates() {
    QStringList candidates;
    // applicationDirPath() needs the application object; without one this candidate is left out.
    if (QCoreApplication::instance()) {
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/symbols/") + QLatin1String(kFontFileName);
    }
#ifdef OMBREL_SYMBOL_FONT_BUILD_PATH
    candidates << QStringLiteral(OMBREL_SYMBOL_FONT_BUILD_PATH);
#endif
    return candidates;
}

namespace {

// A shared future, because its result can be read and waited for repeatedly, whereas get() on a
// plain future would leave it invalid. It is not valid until a load has been started, and the
// other functions use that as their test.
std::shared_future<QString>& backgroundLoad() {
    static std::shared_future<QString> load;
    return load;
}

}  // namespace

void SymbolTable::loadFontInBackground() {
    std::shared_future<QString>& load = backgroundLoad();
    // A second call changes nothing while the future is valid. The explicit launch policy forces a
    // real thread; the default one may put the work off until somebody waits for it.
    if (!load.valid()) load = std::async(std::launch::async, loadFont).share();
}

void SymbolTable::finishBackgroundLoad() {
    if (backgroundLoad().valid()) backgroundLoad().wait();
}

QString SymbolTable::fontFamily() {
    // Evaluated only on the first call, which blocks until a started load is done or else loads on
    // the calling thread. An empty result is kept too, so a failed load is not retried.
    static const QString family = backgroundLoad().valid() ? backgroundLoad().get() : loadFont();
    return family;
}

QIcon SymbolTable::icon(const QString& name, const QColor& color) {
    resolve(name);  // an unknown name is reported when it is asked for, not only when it is first drawn
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, color));
}

void SymbolTable::paint(QPainter& painter, const QRectF& box, const QString& name) {
    // Resolved before the font is checked, so an unknown name is logged even when no font is
    // available.
    const Entry& entry = resolve(name);
    const QString family = fontFamily();
    if (family.isEmpty()) {
        paintBuiltInFallback(painter, box);
        return;
    }
    QFont font(family);
    font.setStyleStrategy(QFont::NoFontMerging);  // a glyph the font lacks must not come from another font
    // The shorter side sets the size, so a 28 x 20 box gets a 20 pixel glyph. The floor of 1 is
    // there because a pixel size must be above zero.
    font.setPixelSize(std::max(1, qRound(std::min(box.width(), box.height()))));
    painter.save();
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, QString(QChar(entry.codepoint)));
    painter.restore();
}

}  // namespace ombrel
