/*
 * Starts the app at login by means of a desktop entry in the autostart folder of the user's
 * configuration. Registering builds the entry's text from the executable's path and replaces the
 * file, and unregistering deletes it. Nothing about the item's state is remembered, so isEnabled
 * parses the file on each call and also sees changes made outside the app.
 */
#include "app/platform/LoginItem.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/FileWriting.h"
#include "core/sys/DataPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <system_error>

namespace ombrel {
namespace {

// Characters that make an Exec argument need quotes.
bool needsQuotes(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (const QChar c : argument) {
        if (reserved.contains(c)) return true;
    }
    // Without quotes an empty argument would vanish from the command line.
    return argument.isEmpty();
}

// A value of type string: backslash and control characters escaped.
QString escapeString(const QString& value) {
    QString out;
    for (const QChar c : value) {
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}

}  // namespace

std::unique_ptr<LoginItem> LoginItem::create() {
    return std::make_unique<XdgAutostartLoginItem>(QCoreApplication::applicationFilePath());
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executablePath) : executablePath_(std::move(executablePath)) {}

QString XdgAutostartLoginItem::entryPath() {
    return QDir::cleanPath(toQString(sys::configRoot()) + QStringLiteral("/autostart/") + QLatin1String(kFileName));
}

// Two layers of escaping, applied in the reverse of the order a reader undoes them: first the
// quoting of the argument, then the string escapes of the file. The path /opt/a $b needs quotes
// for its space and becomes "/opt/a \$b", and then "/opt/a \\$b" in the file.
QString XdgAutostartLoginItem::execValue(const QString& program) {
    QString argument = program;
    if (needsQuotes(program)) {
        QString quoted;
        for (const QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
            quoted += c;
        }
        argument = u'"' + quoted + u'"';
    }
    // A single % would start a field code such as %f, so /opt/50% is written as /opt/50%%.
    argument.replace(u'%', QStringLiteral("%%"));
    // The option is added after the closing quote, so it stays an argument of its own.
    return escapeString(argument + QStringLiteral(" --background"));
}

QByteArray XdgAutostartLoginItem::entryText(const QString& program) {
    // The program goes in with a single arg() call, whose inserted text is not scanned again; a
    // further call could replace a %1 that came from the path.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Ombrel\n"
                          "Exec=%1\n"
                          "Icon=text-markdown\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execValue(program))
        .toUtf8();
}

// A file that is missing or cannot be opened counts as off, and so does one without the [Desktop
// Entry] group.
bool XdgAutostartLoginItem::isEnabled() const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    bool inEntry = false;
    bool sawEntry = false;
    bool hidden = false;
    bool autostartOff = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) return false;  // a broken group header: the file does not parse
            inEntry = line == QLatin1String("[Desktop Entry]");
            sawEntry = sawEntry || inEntry;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Covers both a line without an equals sign (-1) and one with an empty key (0). The test
        // stands before the group check, so a malformed line in another group also makes the
        // answer false.
        if (equals <= 0) return false;
        if (!inEntry) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Each occurrence overwrites the flag, so the last of repeated keys counts. The match is
        // exact: Hidden=True leaves the item enabled.
        if (key == QLatin1String("Hidden")) hidden = value == QLatin1String("true");
        else if (key == QLatin1String("X-GNOME-Autostart-enabled")) autostartOff = value == QLatin1String("false");
    }
    return sawEntry && !hidden && !autostartOff;
}

std::optional<QString> XdgAutostartLoginItem::registerItem() {
    const QString path = entryPath();
    try {
        // The autostart folder may not exist yet, and the entry cannot be created without it; a
        // failure here is returned as text like a failed write.
        sys::createPrivateDirectories(toStdString(QFileInfo(path).absolutePath()));
    } catch (const std::system_error& e) {
        return QString::fromUtf8(e.what());
    }
    return replaceFileAtomically(path, entryText(executablePath_));
}

std::optional<QString> XdgAutostartLoginItem::unregisterItem() {
    QFile file(entryPath());
    // exists() follows links and is false for a dangling one, so the link is tested separately and
    // still removed. Nothing there at all is success.
    if (!file.exists() && !QFileInfo(entryPath()).isSymLink()) return std::nullopt;
    if (!file.remove()) return file.errorString();
    return std::nullopt;
}

}  // namespace ombrel
