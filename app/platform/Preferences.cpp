#include "app/platform/Preferences.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/DataPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QThreadPool>
#include <QVariant>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace ombrel {

// Puts the changes made to one file on disk, in order, on a thread of its own; changes made while a sync runs go
// to disk together in the next. Shared by every Preferences on the file, so that their changes keep one order and
// a new one reads the file only once the changes before it are there.
class Preferences::Writer {
public:
    explicit Writer(QString filePath) : filePath_(std::move(filePath)) { thread_.setMaxThreadCount(1); }
    ~Writer() { waitForWrites(); }

    // `filePath` absolute.
    static std::shared_ptr<Writer> forFile(const QString& filePath) {
        static std::mutex registryMutex;
        static QHash<QString, std::weak_ptr<Writer>> registry;
        const std::lock_guard lock(registryMutex);
        registry.removeIf([](const auto& entry) { return entry.value().expired(); });
        std::shared_ptr<Writer> writer = registry.value(filePath).lock();
        if (!writer) {
            writer = std::make_shared<Writer>(filePath);
            registry.insert(filePath, writer);
        }
        return writer;
    }

    // A value to store, or none to remove the key.
    void write(const QString& key, std::optional<QVariant> value) {
        const std::lock_guard lock(mutex_);
        pending_.emplace_back(key, std::move(value));
        if (busy_) return;
        busy_ = true;
        thread_.start([this] { drain(); });
    }

    void waitForWrites() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !busy_; });
    }

private:
    void drain() {
        // The thread's own QSettings, used by no other thread while it syncs.
        QSettings settings(filePath_, QSettings::IniFormat);
        for (;;) {
            std::vector<std::pair<QString, std::optional<QVariant>>> changes;
            {
                const std::lock_guard lock(mutex_);
                if (pending_.empty()) {
                    busy_ = false;
                    idle_.notify_all();
                    return;
                }
                changes.swap(pending_);
            }
            for (const auto& [key, value] : changes) {
                if (value) settings.setValue(key, *value);
                else settings.remove(key);
            }
            settings.sync();
        }
    }

    const QString filePath_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::pair<QString, std::optional<QVariant>>> pending_;
    bool busy_ = false;  // a drain is queued or running
    QThreadPool thread_;
};

Preferences::Preferences(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(QFileInfo(filePath).absoluteFilePath()), writer_(Writer::forFile(filePath_)) {
    writer_->waitForWrites();
    const QSettings settings(filePath, QSettings::IniFormat);
    for (const QString& key : settings.allKeys()) values_.insert(key, settings.value(key));
}

Preferences::~Preferences() { writer_->waitForWrites(); }

void Preferences::waitForWrites() const { writer_->waitForWrites(); }

QString Preferences::defaultFilePath() {
    QString configRoot = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(configRoot)) {
        configRoot = toQString(sys::homeDirectory().value_or("/")) + "/.config";
    }
    return QDir::cleanPath(configRoot + "/" + sys::kDefaultBundleId + "/Ombrel.conf");
}

bool Preferences::contains(const QString& key) const { return values_.contains(key); }

bool Preferences::boolValue(const QString& key) const { return values_.value(key).toBool(); }

std::optional<bool> Preferences::optionalBool(const QString& key) const {
    const QVariant v = values_.value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    if (v.toString() == QLatin1String("true")) return true;
    if (v.toString() == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<QByteArray> Preferences::bytes(const QString& key) const {
    QVariant v = values_.value(key);
    if (v.typeId() != QMetaType::QByteArray) return std::nullopt;
    return v.toByteArray();
}

std::optional<QList<QByteArray>> Preferences::bytesList(const QString& key) const {
    if (!values_.contains(key)) return std::nullopt;
    QVariant v = values_.value(key);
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
    QVariant v = values_.value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

std::optional<QMap<QString, QString>> Preferences::textMap(const QString& key) const {
    QVariant v = values_.value(key);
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
    // As QSettings removes: the key and every key under it (an empty key stands for all of them).
    const QString group = key.isEmpty() ? key : key + u'/';
    values_.remove(key);
    values_.removeIf([&](const auto& entry) { return entry.key().startsWith(group); });
    writer_->write(key, std::nullopt);
    emit valueChanged(key);
}

void Preferences::store(const QString& key, const QVariant& value) {
    values_.insert(key, value);
    writer_->write(key, value);
    emit valueChanged(key);
}

}  // namespace ombrel
