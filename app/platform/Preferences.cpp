#include "app/platform/Preferences.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/DataPaths.h"

#include <QDir>
#include <QVariant>

namespace ombrel {

Preferences::Preferences(const QString& filePath, QObject* parent)
    : QObject(parent), settings_(filePath, QSettings::IniFormat) {}

QString Preferences::defaultFilePath() {
    QString configRoot = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(configRoot)) {
        configRoot = toQString(sys::homeDirectory().value_or("/")) + "/.config";
    }
    return QDir::cleanPath(configRoot + "/" + sys::kDefaultBundleId + "/Ombrel.conf");
}

bool Preferences::contains(const QString& key) const { return settings_.contains(key); }

bool Preferences::boolValue(const QString& key) const { return settings_.value(key).toBool(); }

std::optional<bool> Preferences::optionalBool(const QString& key) const {
    const QVariant v = settings_.value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    if (v.toString() == QLatin1String("true")) return true;
    if (v.toString() == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<QByteArray> Preferences::bytes(const QString& key) const {
    QVariant v = settings_.value(key);
    if (v.typeId() != QMetaType::QByteArray) return std::nullopt;
    return v.toByteArray();
}

std::optional<QList<QByteArray>> Preferences::bytesList(const QString& key) const {
    if (!settings_.contains(key)) return std::nullopt;
    QVariant v = settings_.value(key);
    // QSettings writes an empty list as an invalid value; the key's presence tells it apart from "missing".
    if (!v.isValid()) return QList<QByteArray>{};
    if (v.typeId() != QMetaType::QVariantList) return std::nullopt;
    QList<QByteArray> out;
    for (const QVariant& element : v.toList()) {
        if (element.typeId() != QMetaType::QByteArray) return std::nullopt;
        out.append(element.toByteArray());
    }
    return out;
}

std::optional<QString> Preferences::text(const QString& key) const {
    QVariant v = settings_.value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

std::optional<QMap<QString, QString>> Preferences::textMap(const QString& key) const {
    QVariant v = settings_.value(key);
    if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
    QMap<QString, QString> out;
    const QVariantMap map = v.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString) return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

void Preferences::setBool(const QString& key, bool value) { store(key, value); }
void Preferences::setBytes(const QString& key, const QByteArray& value) { store(key, value); }
void Preferences::setText(const QString& key, const QString& value) { store(key, value); }

void Preferences::setBytesList(const QString& key, const QList<QByteArray>& value) {
    QVariantList list;
    for (const QByteArray& b : value) list.append(b);
    store(key, list);
}

void Preferences::setTextMap(const QString& key, const QMap<QString, QString>& value) {
    QVariantMap map;
    for (auto it = value.begin(); it != value.end(); ++it) map.insert(it.key(), it.value());
    store(key, map);
}

void Preferences::remove(const QString& key) {
    settings_.remove(key);
    settings_.sync();
    emit valueChanged(key);
}

void Preferences::store(const QString& key, const QVariant& value) {
    settings_.setValue(key, value);
    settings_.sync();
    emit valueChanged(key);
}

}  // namespace ombrel
